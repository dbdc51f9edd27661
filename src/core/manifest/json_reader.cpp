#include "core/manifest/json_reader.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <vector>

#include "base/utf8.h"
#include "core/manifest/json_number.h"

namespace morvex::core {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_json_white_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::optional<unsigned> hex_value(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
  return std::nullopt;
}

// Takes one to four bytes per code point, six bits in each continuation byte: U+00E9 becomes 0xC0
// | 3 and 0x80 | 0x29, which is C3 A9. Surrogates are not refused here; read_unicode_escape stops
// them first.
void append_utf8(std::string& out, char32_t code_point) {
  const auto byte = [&out](char32_t value) { out += static_cast<char>(value); };
  if (code_point < 0x80) {
    byte(code_point);
  } else if (code_point < 0x800) {
    byte(0xC0 | (code_point >> 6));
    byte(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    byte(0xE0 | (code_point >> 12));
    byte(0x80 | ((code_point >> 6) & 0x3F));
    byte(0x80 | (code_point & 0x3F));
  } else {
    byte(0xF0 | (code_point >> 18));
    byte(0x80 | ((code_point >> 12) & 0x3F));
    byte(0x80 | ((code_point >> 6) & 0x3F));
    byte(0x80 | (code_point & 0x3F));
  }
}

// A string as it appears in a type error: quoted, with quotes, backslashes and control characters
// escaped so that the text stays on one line.
std::string quoted_for_message(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default: {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
          out += "\\u{";
          if (byte >= 0x10) out += kHex[byte >> 4];
          out += kHex[byte & 0xF];
          out += '}';
        } else {
          out += c;
        }
      }
    }
  }
  out += '"';
  return out;
}

class JsonStructReader {
 public:
  explicit JsonStructReader(std::string_view text) : text_(text) {}

  std::expected<void, std::string> read(std::string_view struct_name,
                                        std::span<const JsonField> fields) {
    if (read_struct(struct_name, fields) && expect_end()) return {};
    return std::unexpected(error_ + position_of(error_index_));
  }

 private:
  bool at_end() const { return index_ == text_.size(); }
  // Needs a byte at the cursor: callers have tested at_end() or just peeked.
  char current() const { return text_[index_]; }

  // Skips white space and returns the next byte without consuming it.
  std::optional<char> peek_after_white_space() {
    while (!at_end() && is_json_white_space(current()))
      ++index_;
    if (at_end()) return std::nullopt;
    return current();
  }

  // The false result lets a caller record a fault and stop in one return statement. `index` is the
  // number of bytes counted as read, not the offset of the offending byte.
  bool fail_at(std::size_t index, std::string description) {
    error_ = std::move(description);
    error_index_ = index;
    return false;
  }
  // Reports a fault found after consuming the offending byte.
  bool fail(std::string description) { return fail_at(index_, std::move(description)); }
  // Reports a fault in the byte just peeked at, counting it as read.
  bool fail_peeked(std::string description) {
    // At the end of the text there is no byte to count, so the clamp keeps the index at the size;
    // empty input thus gives column 0.
    return fail_at(std::min(text_.size(), index_ + 1), std::move(description));
  }

  std::string position_of(std::size_t index) const {
    const std::string_view consumed = text_.substr(0, index);
    const auto line = 1 + std::ranges::count(consumed, '\n');
    const std::size_t line_start = consumed.rfind('\n');
    const std::size_t column =
        line_start == std::string_view::npos ? index : index - line_start - 1;
    return " at line " + std::to_string(line) + " column " + std::to_string(column);
  }

  bool read_struct(std::string_view struct_name, std::span<const JsonField> fields) {
    auto next = peek_after_white_space();
    if (!next) return fail_peeked("EOF while parsing a value");
    if (*next != '{') return invalid_type("struct " + std::string(struct_name));
    ++index_;

    std::vector<bool> seen(fields.size());
    for (bool first = true;; first = false) {
      next = peek_after_white_space();
      if (!next) return fail_peeked("EOF while parsing an object");
      if (*next == '}') break;
      if (!first) {
        if (*next != ',') return fail_peeked("expected `,` or `}`");
        ++index_;
        next = peek_after_white_space();
        if (!next) return fail_peeked("EOF while parsing a value");
        if (*next == '}') return fail_peeked("trailing comma");
      }
      if (*next != '"') return fail_peeked("key must be a string");
      if (!read_string(key_)) return false;

      const auto field = std::ranges::find(fields, std::string_view(key_), &JsonField::name);
      const auto field_index = static_cast<std::size_t>(field - fields.begin());
      if (field != fields.end() && seen[field_index]) {
        // Reading stops where the colon is looked for, past any white space after the name.
        peek_after_white_space();
        return fail("duplicate field `" + std::string(field->name) + "`");
      }
      if (!read_colon()) return false;
      if (field == fields.end()) {
        if (!skip_value()) return false;
        continue;
      }
      seen[field_index] = true;
      const bool read_ok = std::visit(
          [this](auto* destination) { return read_value(*destination); }, field->destination);
      if (!read_ok) return false;
    }
    ++index_;  // the closing brace

    for (std::size_t i = 0; i < fields.size(); ++i) {
      const bool optional =
          std::holds_alternative<std::optional<std::string>*>(fields[i].destination);
      if (!seen[i] && !optional) return fail("missing field `" + std::string(fields[i].name) + "`");
    }
    return true;
  }

  bool expect_end() {
    if (peek_after_white_space()) return fail_peeked("trailing characters");
    return true;
  }

  bool read_colon() {
    const auto next = peek_after_white_space();
    if (!next) return fail_peeked("EOF while parsing an object");
    if (*next != ':') return fail_peeked("expected `:`");
    ++index_;
    return true;
  }

  bool read_value(std::string& out) {
    const auto next = peek_after_white_space();
    if (!next) return fail_peeked("EOF while parsing a value");
    if (*next != '"') return invalid_type("a string");
    // Decodes straight into the destination, so a fault midway leaves it partly filled.
    return read_string(out);
  }

  bool read_value(std::optional<std::string>& out) { return read_value(out.emplace()); }

  // Scans the token for syntax first, then classifies it. For example, -5 is an invalid value, but
  // -0 is an invalid type because it is classed as floating point `-0.0`. 2^64, written
  // 18446744073709551616, no longer fits and is also treated as floating point, while 1e400 is out
  // of range.
  bool read_value(std::uint64_t& out) {
    const auto next = peek_after_white_space();
    if (!next) return fail_peeked("EOF while parsing a value");
    if (*next != '-' && !is_digit(*next)) return invalid_type("u64");
    bool integral = false;
    const std::size_t start = index_;
    if (!scan_number(integral)) return false;
    const JsonNumber number = classify_json_number(text_.substr(start, index_ - start), integral);
    switch (number.kind) {
      case JsonNumber::Kind::unsigned_integer:
        out = number.magnitude;
        return true;
      case JsonNumber::Kind::negative_integer:
        return fail("invalid value: " + describe_json_number(number) + ", expected u64");
      case JsonNumber::Kind::out_of_range:
        return fail("number out of range");
      case JsonNumber::Kind::floating:
        break;
    }
    return fail("invalid type: " + describe_json_number(number) + ", expected u64");
  }

  // The value at the current position has the wrong type: reads it (or, for an array or object,
  // stops at its first byte) and reports what it is.
  bool invalid_type(const std::string& expected) {
    std::string unexpected;
    // Scalars are read to their end, so a malformed one is reported for its syntax rather than its
    // type, and the position of a type error falls after the value.
    switch (current()) {
      case 'n':
        if (!read_literal("null")) return false;
        unexpected = "null";
        break;
      case 't':
        if (!read_literal("true")) return false;
        unexpected = "boolean `true`";
        break;
      case 'f':
        if (!read_literal("false")) return false;
        unexpected = "boolean `false`";
        break;
      case '"':
        if (!read_string(scratch_)) return false;
        unexpected = "string " + quoted_for_message(scratch_);
        break;
      case '[':
        unexpected = "sequence";
        break;
      case '{':
        unexpected = "map";
        break;
      default: {
        if (current() != '-' && !is_digit(current())) return fail_peeked("expected value");
        bool integral = false;
        const std::size_t start = index_;
        if (!scan_number(integral)) return false;
        const JsonNumber number =
            classify_json_number(text_.substr(start, index_ - start), integral);
        if (number.kind == JsonNumber::Kind::out_of_range) return fail("number out of range");
        unexpected = describe_json_number(number);
      }
    }
    return fail("invalid type: " + unexpected + ", expected " + expected);
  }

  // Each byte counts as read before it is compared, so "nux" fails after three bytes. What follows
  // the word is left to the caller, which refuses the x in "nullx".
  bool read_literal(std::string_view word) {
    for (const char expected : word) {
      if (at_end()) return fail("EOF while parsing a value");
      if (text_[index_++] != expected) return fail("expected ident");
    }
    return true;
  }

  // Scans a number that starts at the current position (a "-" or a digit).
  bool scan_number(bool& integral) {
    if (current() == '-') ++index_;
    if (at_end()) return fail("EOF while parsing a value");
    const char first = text_[index_++];
    if (first == '0') {
      // A leading zero must stand alone: 0, -0 and 0.5 pass, while 012 fails at the 1.
      if (!at_end() && is_digit(current())) return fail_peeked("invalid number");
    } else if (is_digit(first)) {
      while (!at_end() && is_digit(current()))
        ++index_;
    } else {
      return fail("invalid number");
    }
    // Set only once the integer part is valid, then cleared by a fraction or an exponent, so 1.0
    // and 1e2 are not integral. Callers may use it only when the scan succeeds.
    integral = true;
    if (!at_end() && current() == '.') {
      integral = false;
      ++index_;
      if (at_end()) return fail_peeked("EOF while parsing a value");
      if (!is_digit(current())) return fail_peeked("invalid number");
      while (!at_end() && is_digit(current()))
        ++index_;
    }
    if (!at_end() && (current() == 'e' || current() == 'E')) {
      integral = false;
      ++index_;
      if (!at_end() && (current() == '+' || current() == '-')) ++index_;
      if (at_end()) return fail("EOF while parsing a value");
      if (!is_digit(text_[index_++])) return fail("invalid number");
      while (!at_end() && is_digit(current()))
        ++index_;
    }
    return true;
  }

  // Reads the string that starts at the current position (its opening quote) into `out`.
  bool read_string(std::string& out) {
    out.clear();
    ++index_;
    while (true) {
      const std::size_t start = index_;
      // Plain bytes are copied in runs. The unsigned cast matters where char is signed: bytes from
      // 0x80 up, as in UTF-8 text, would otherwise compare below 0x20 and be refused as control
      // characters.
      while (!at_end() && current() != '"' && current() != '\\' &&
             static_cast<unsigned char>(current()) >= 0x20) {
        ++index_;
      }
      out.append(text_.substr(start, index_ - start));
      if (at_end()) return fail("EOF while parsing a string");
      const char c = text_[index_++];
      if (c == '"') break;
      if (c != '\\')
        return fail("control character (\\u0000-\\u001F) found while parsing a string");
      if (!read_escape(out)) return false;
    }
    // Escapes always produce whole characters, so checking the result checks the raw parts.
    if (!base::check_utf8(out)) return fail("invalid unicode code point");
    return true;
  }

  bool read_escape(std::string& out) {
    if (at_end()) return fail("EOF while parsing a string");
    switch (text_[index_++]) {
      case '"':
        out += '"';
        return true;
      case '\\':
        out += '\\';
        return true;
      case '/':
        out += '/';
        return true;
      case 'b':
        out += '\b';
        return true;
      case 'f':
        out += '\f';
        return true;
      case 'n':
        out += '\n';
        return true;
      case 'r':
        out += '\r';
        return true;
      case 't':
        out += '\t';
        return true;
      case 'u':
        return read_unicode_escape(out);
      default:
        return fail("invalid escape");
    }
  }

  // Reads four hex digits, most significant first: 00e9 gives 0xE9. All four are consumed before a
  // bad one is reported, so the position falls after the group whichever digit is wrong.
  bool read_hex_escape(char32_t& unit) {
    // The subtraction cannot wrap, because index_ never passes the size.
    if (text_.size() - index_ < 4) {
      index_ = text_.size();
      return fail("EOF while parsing a string");
    }
    unit = 0;
    bool valid = true;
    for (std::size_t i = 0; i < 4; ++i) {
      const auto digit = hex_value(text_[index_ + i]);
      valid = valid && digit.has_value();
      unit = (unit << 4) | digit.value_or(0);
    }
    index_ += 4;
    return valid || fail("invalid escape");
  }

  // After "\u": a character of the Basic Multilingual Plane, or a surrogate pair written as two
  // escapes. Lone surrogates are not characters and are refused.
  bool read_unicode_escape(std::string& out) {
    char32_t unit = 0;
    if (!read_hex_escape(unit)) return false;
    if (unit >= 0xDC00 && unit <= 0xDFFF) return fail("lone trailing surrogate in hex escape");
    if (unit < 0xD800 || unit > 0xDBFF) {
      append_utf8(out, unit);
      return true;
    }
    // A leading surrogate means nothing alone, so the second escape must follow immediately.
    for (const char expected : {'\\', 'u'}) {
      if (at_end()) return fail("EOF while parsing a string");
      if (text_[index_++] != expected) return fail("unexpected end of hex escape");
    }
    char32_t low = 0;
    if (!read_hex_escape(low)) return false;
    if (low < 0xDC00 || low > 0xDFFF) return fail("lone leading surrogate in hex escape");
    // Each half carries ten bits: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The
    // highest pair gives 0x10FFFF, the last Unicode code point.
    append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
    return true;
  }

  // After an object's "{" or ",": a member name and its colon.
  bool read_member_name() {
    if (current() != '"') return fail_peeked("key must be a string");
    return read_string(scratch_) && read_colon();
  }

  // Skips one value of any type. Nesting is tracked on a heap stack of open brackets, so no depth
  // of nesting can exhaust the call stack.
  bool skip_value() {
    // One character per open container, innermost last. Skipping {"a":[1,{}]} pushes '{' and '[',
    // passes 1 and its comma, takes {} as a complete value without pushing it, then pops both; the
    // empty stack ends the skip.
    std::string& open = nesting_;
    open.clear();
    while (true) {
      auto next = peek_after_white_space();
      if (!next) return fail_peeked("EOF while parsing a value");
      switch (*next) {
        case '[':
          ++index_;
          next = peek_after_white_space();
          if (!next) return fail_peeked("EOF while parsing a list");
          // Only a container with content is pushed. `continue` goes straight to its first value,
          // past the closing step, since no value is complete yet.
          if (*next != ']') {
            open.push_back('[');
            continue;
          }
          ++index_;
          break;
        case '{':
          ++index_;
          next = peek_after_white_space();
          if (!next) return fail_peeked("EOF while parsing an object");
          if (*next != '}') {
            // The first name must be read here, because close_containers reads a name only after a
            // comma.
            if (!read_member_name()) return false;
            open.push_back('{');
            continue;
          }
          ++index_;
          break;
        case '"':
          // Skipped strings are still decoded, so a bad escape or invalid UTF-8 is refused in them
          // too.
          if (!read_string(scratch_)) return false;
          break;
        case 'n':
          if (!read_literal("null")) return false;
          break;
        case 't':
          if (!read_literal("true")) return false;
          break;
        case 'f':
          if (!read_literal("false")) return false;
          break;
        default: {
          if (*next != '-' && !is_digit(*next)) return fail_peeked("expected value");
          bool integral = false;
          if (!scan_number(integral)) return false;
        }
      }
      // A value is complete: close the containers it completes, then go on to the next value.
      if (!close_containers(open)) return false;
      if (open.empty()) return true;
    }
  }

  // After a value inside the open containers: consumes closing brackets up to the next "," (and,
  // in an object, the member name after it). Leaves `open` empty when the outermost one closed.
  bool close_containers(std::string& open) {
    // Loops because one value can complete several containers: after the 1 in [[1]], both brackets
    // are consumed in one call.
    while (!open.empty()) {
      // The innermost container decides which bracket may close it, so [1} fails with "expected
      // `,` or `]`".
      const bool in_list = open.back() == '[';
      auto next = peek_after_white_space();
      if (!next)
        return fail_peeked(in_list ? "EOF while parsing a list" : "EOF while parsing an object");
      if (*next == (in_list ? ']' : '}')) {
        ++index_;
        open.pop_back();
        continue;
      }
      if (*next != ',') return fail_peeked(in_list ? "expected `,` or `]`" : "expected `,` or `}`");
      ++index_;
      next = peek_after_white_space();
      if (!next) return fail_peeked("EOF while parsing a value");
      if (*next == (in_list ? ']' : '}')) return fail_peeked("trailing comma");
      // In a list the next value may follow the comma directly; an object needs its member name
      // and colon first.
      return in_list || read_member_name();
    }
    return true;
  }

  std::string_view text_;
  // Bytes consumed so far; it never moves back.
  std::size_t index_ = 0;
  std::string error_;
  // May be one more than index_, when the faulty byte was only peeked at.
  std::size_t error_index_ = 0;
  std::string key_;
  // Receives strings that have no destination: names and values inside skipped members, and
  // strings found where another type was expected.
  std::string scratch_;
  std::string nesting_;
};

}  // namespace

std::expected<void, std::string> read_json_struct(std::string_view json,
                                                  std::string_view struct_name,
                                                  std::span<const JsonField> fields) {
  return JsonStructReader(json).read(struct_name, fields);
}

}  // namespace morvex::core
