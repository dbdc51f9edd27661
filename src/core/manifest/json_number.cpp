#include "core/manifest/json_number.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

namespace morvex::core {
namespace {

// A floating-point value as it appears in a type error: the shortest digits that read back as the
// same value, laid out in plain (not scientific) notation, always with a decimal point.
std::string floating_for_message(double value) {
  // The fewest significant digits that read back as the same value. printf and strtod rather than
  // std::to_chars, whose tables would add a sixth to the Windows program.
  char buffer[32];
  int length = 0;
  for (int precision = 0; precision <= 16; ++precision) {
    length = std::snprintf(buffer, sizeof buffer, "%.*e", precision, value);
    if (std::strtod(buffer, nullptr) == value) break;
  }
  const std::string_view scientific(buffer, static_cast<std::size_t>(length));
  const std::size_t e = scientific.find('e');
  int exponent = 0;
  std::from_chars(scientific.data() + e + (scientific[e + 1] == '+' ? 2 : 1),
                  scientific.data() + scientific.size(), exponent);

  std::string text;
  std::string digits;
  for (const char c : scientific.substr(0, e)) {
    if (c == '-') {
      text += c;
    } else if (c >= '0' && c <= '9') {  // skips the decimal point, whatever the C locale's is
      digits += c;
    }
  }
  const auto count = static_cast<int>(digits.size());
  if (exponent < 0) {
    text += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  } else if (exponent >= count - 1) {
    text += digits + std::string(static_cast<std::size_t>(exponent - (count - 1)), '0') + ".0";
  } else {
    const auto point = static_cast<std::size_t>(exponent + 1);
    text += digits.substr(0, point) + "." + digits.substr(point);
  }
  return text;
}

// Whether a number token that a double cannot hold has a magnitude of at least 1, so that it
// overflowed rather than underflowed: the decimal exponent of its first non-zero digit is not
// negative.
bool magnitude_at_least_one(std::string_view token) {
  if (token.front() == '-') token.remove_prefix(1);
  const std::size_t e = token.find_first_of("eE");
  const std::string_view mantissa = token.substr(0, e);
  const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
  const std::size_t first_nonzero = mantissa.find_first_not_of("0.");
  if (first_nonzero == std::string_view::npos) return false;
  long long exponent = first_nonzero < point ? static_cast<long long>(point - first_nonzero - 1)
                                             : -static_cast<long long>(first_nonzero - point);
  if (e != std::string_view::npos) {
    std::string_view digits = token.substr(e + 1);
    const bool negative = digits.front() == '-';
    if (digits.front() == '+' || digits.front() == '-') digits.remove_prefix(1);
    // Saturate: any exponent this large already decides the outcome.
    constexpr long long kSaturated = 1'000'000'000;
    long long written = 0;
    for (const char digit : digits)
      written = std::min(kSaturated, written * 10 + (digit - '0'));
    exponent += negative ? -written : written;
  }
  return exponent >= 0;
}

}  // namespace

JsonNumber classify_json_number(std::string_view token, bool integral) {
  JsonNumber number;
  const bool negative = token[0] == '-';
  if (integral) {
    const std::string_view digits = negative ? token.substr(1) : token;
    std::uint64_t magnitude = 0;
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    constexpr auto kLargestNegative = std::uint64_t{1} << 63;
    if (error == std::errc{} && end == digits.data() + digits.size()) {
      if (!negative) {
        number.kind = JsonNumber::Kind::unsigned_integer;
        number.magnitude = magnitude;
        return number;
      }
      if (magnitude != 0 && magnitude <= kLargestNegative) {
        number.kind = JsonNumber::Kind::negative_integer;
        number.magnitude = magnitude;
        return number;
      }
    }
  }
  // Everything else (fractions, exponents, integers beyond 64 bits, minus zero) is read as a
  // double.
  double value = 0;
  const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
  if (error == std::errc::result_out_of_range) {
    if (magnitude_at_least_one(token)) {
      number.kind = JsonNumber::Kind::out_of_range;
      return number;
    }
    value = negative ? -0.0 : 0.0;
  }
  number.kind = JsonNumber::Kind::floating;
  number.floating = value;
  return number;
}

std::string describe_json_number(const JsonNumber& number) {
  switch (number.kind) {
    case JsonNumber::Kind::unsigned_integer:
      return "integer `" + std::to_string(number.magnitude) + "`";
    case JsonNumber::Kind::negative_integer:
      return "integer `-" + std::to_string(number.magnitude) + "`";
    case JsonNumber::Kind::floating:
    case JsonNumber::Kind::out_of_range:
      break;
  }
  return "floating point `" + floating_for_message(number.floating) + "`";
}

}  // namespace morvex::core
