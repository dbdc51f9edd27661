/*
 * Trims Unicode white space from both ends of UTF-8 text without copying it. One strict decoder
 * serves both directions: decode_last steps back to a lead byte and hands the tail to
 * decode_first. A malformed sequence counts as no character and ends the trimming on that side.
 */
#include "core/manifest/unicode_whitespace.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace morvex::core {
namespace {

struct DecodedCharacter {
  char32_t code_point;
  std::size_t length;
};

// Decodes the character that starts at the beginning of `bytes`, if it is well formed.
std::optional<DecodedCharacter> decode_first(std::string_view bytes) {
  if (bytes.empty()) return std::nullopt;
  const auto lead = static_cast<std::uint8_t>(bytes[0]);
  std::size_t length = 0;
  char32_t code_point = 0;
  if (lead < 0x80) return DecodedCharacter{lead, 1};
  // C0 and C1 are left out because they could only begin overlong two-byte forms.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code_point = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code_point = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code_point = lead & 0x07u;
  } else {
    return std::nullopt;
  }
  if (bytes.size() < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<std::uint8_t>(bytes[i]);
    if ((byte & 0xC0) != 0x80) return std::nullopt;
    // Each continuation byte adds six bits: E3 80 80 goes from 0x3 to 0xC0 to 0x3000.
    code_point = (code_point << 6) | (byte & 0x3Fu);
  }
  // Indexed by length. It rejects overlong forms such as E0 80 80, which decodes to 0 where three
  // bytes need at least 0x800.
  static constexpr char32_t kSmallestOfLength[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code_point < kSmallestOfLength[length] || code_point > 0x10FFFF ||
      (code_point >= 0xD800 && code_point <= 0xDFFF)) {
    return std::nullopt;
  }
  return DecodedCharacter{code_point, length};
}

// Decodes the character that ends at the end of `bytes`, if it is well formed.
std::optional<DecodedCharacter> decode_last(std::string_view bytes) {
  std::size_t start = bytes.size();
  for (std::size_t steps = 0; steps < 4 && start > 0; ++steps) {
    --start;
    if ((static_cast<std::uint8_t>(bytes[start]) & 0xC0) != 0x80) {
      const auto decoded = decode_first(bytes.substr(start));
      // The character must reach exactly to the end: "a" followed by a stray 0x80 decodes with
      // length 1 where 2 bytes remain, so it is refused.
      if (decoded && decoded->length == bytes.size() - start) return decoded;
      return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace

bool is_unicode_white_space(char32_t code_point) {
  switch (code_point) {
    case 0x0085:
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0x0020:
      return true;
    default:
      return (code_point >= 0x0009 && code_point <= 0x000D) ||
             (code_point >= 0x2000 && code_point <= 0x200A);
  }
}

// The result points into the caller's buffer and must not outlive it. Each pass removes at least
// one byte, and empty text decodes to nothing, so both loops end.
std::string_view trim_unicode_white_space(std::string_view text) {
  while (const auto first = decode_first(text)) {
    if (!is_unicode_white_space(first->code_point)) break;
    text.remove_prefix(first->length);
  }
  while (const auto last = decode_last(text)) {
    if (!is_unicode_white_space(last->code_point)) break;
    text.remove_suffix(last->length);
  }
  return text;
}

}  // namespace morvex::core
