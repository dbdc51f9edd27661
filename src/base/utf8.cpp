/*
 * Validates UTF-8 by table-free rules: the lead byte fixes the sequence length and narrows the
 * second byte, and later bytes need only be continuations. The whole-text check and the
 * single-character check share these helpers, so they accept the same characters.
 */
#include "base/utf8.h"

#include <cstddef>
#include <cstdint>

namespace morvex::base {
namespace {

bool is_continuation(std::uint8_t byte) {
  // Continuation bytes have the form 10xxxxxx, so only the top two bits are compared.
  return (byte & 0xC0) == 0x80;
}

// The range the second byte of a sequence must fall in; it rules out overlong forms, surrogates and
// code points above U+10FFFF.
bool second_byte_fits(std::uint8_t lead, std::uint8_t second) {
  // For example, E0 80 would be an overlong form, ED A0 starts a surrogate, and F4 90 would be
  // U+110000 or above.
  switch (lead) {
    case 0xE0:
      return second >= 0xA0 && second <= 0xBF;
    case 0xED:
      return second >= 0x80 && second <= 0x9F;
    case 0xF0:
      return second >= 0x90 && second <= 0xBF;
    case 0xF4:
      return second >= 0x80 && second <= 0x8F;
    default:
      return is_continuation(second);
  }
}

// Returns 0 for bytes that cannot lead a multi-byte sequence: continuations 80 to BF, C0 and C1
// (overlong only) and F5 upwards. ASCII also gives 0, so callers must handle it first.
std::size_t sequence_length(std::uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

std::string invalid_sequence(std::size_t length, std::size_t index) {
  return "invalid utf-8 sequence of " + std::to_string(length) + " bytes from index " +
         std::to_string(index);
}

std::string incomplete_sequence(std::size_t index) {
  return "incomplete utf-8 byte sequence from index " + std::to_string(index);
}

}  // namespace

std::expected<void, std::string> check_utf8(std::string_view bytes) {
  const std::size_t size = bytes.size();
  std::size_t index = 0;
  while (index < size) {
    const auto lead = static_cast<std::uint8_t>(bytes[index]);
    if (lead < 0x80) {
      ++index;
      continue;
    }
    const std::size_t length = sequence_length(lead);
    if (length == 0) return std::unexpected(invalid_sequence(1, index));
    for (std::size_t offset = 1; offset < length; ++offset) {
      // Tested before the byte is read. Earlier bytes have already passed, so running out here
      // means a cut-off character, not a wrong one.
      if (index + offset >= size) return std::unexpected(incomplete_sequence(index));
      const auto byte = static_cast<std::uint8_t>(bytes[index + offset]);
      const bool fits = offset == 1 ? second_byte_fits(lead, byte) : is_continuation(byte);
      // The offset equals the number of bytes accepted so far: E2 82 41 fails at offset 2 and
      // reports 2 bytes, while E0 80 reports 1.
      if (!fits) return std::unexpected(invalid_sequence(offset, index));
    }
    index += length;
  }
  return {};
}

std::size_t utf8_character_length(std::string_view bytes) {
  if (bytes.empty()) return 0;
  const auto lead = static_cast<std::uint8_t>(bytes[0]);
  if (lead < 0x80) return 1;
  const std::size_t length = sequence_length(lead);
  // A character cut off by the end of the text counts as none.
  if (length == 0 || bytes.size() < length) return 0;
  for (std::size_t offset = 1; offset < length; ++offset) {
    const auto byte = static_cast<std::uint8_t>(bytes[offset]);
    if (!(offset == 1 ? second_byte_fits(lead, byte) : is_continuation(byte))) return 0;
  }
  return length;
}

}  // namespace morvex::base
