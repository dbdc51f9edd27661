/*
 * Converts between bytes and base64 text, three bytes to four characters. Decoding sends the
 * leading groups through a loop that accepts alphabet characters only, then reads the last group
 * separately, since padding, a short length and unused bits are legal or testable only there. Both
 * paths turn their sextets into bytes through append_group. A fault drops the bytes decoded so far
 * and returns only its message.
 */
#include "base/base64.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace morvex::base {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kNotInAlphabet = 0xFF;
constexpr char kPad = '=';

// One entry for each byte value, so a lookup needs no range check. Real sextets end at 63 and
// cannot be mistaken for the 0xFF marker.
constexpr std::array<std::uint8_t, 256> kSextets = [] {
  std::array<std::uint8_t, 256> table{};
  table.fill(kNotInAlphabet);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    table[static_cast<std::uint8_t>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
  }
  return table;
}();

std::uint8_t sextet(char c) {
  // Where char is signed, a byte from 0x80 up would be a negative index without this cast.
  return kSextets[static_cast<std::uint8_t>(c)];
}

std::string invalid_symbol(char c, std::size_t offset) {
  return "Invalid symbol " + std::to_string(static_cast<std::uint8_t>(c)) + ", offset " +
         std::to_string(offset) + ".";
}

// An "=" in a group before the last. When the text is padded and then has one stray character
// over ("Zg== "), that character is the fault a strict decoder meets first, so it is named.
std::string misplaced_pad(std::string_view text, std::size_t offset) {
  const char last = text.back();
  if (text.size() % 4 == 1 && last != kPad && sextet(last) == kNotInAlphabet) {
    return invalid_symbol(last, text.size() - 1);
  }
  return invalid_symbol(kPad, offset);
}

// Missing sextets count as zero, and only whole bytes are written: 2, 3 or 4 sextets give 1, 2 or
// 3 bytes. "Zg" is 25 and 32, which makes bits 0x660000 and the single byte 0x66.
void append_group(std::string& out, const std::uint8_t* sextets, std::size_t count) {
  std::uint32_t bits = 0;
  for (std::size_t i = 0; i < 4; ++i)
    bits = (bits << 6) | (i < count ? sextets[i] : 0u);
  const std::size_t bytes = count * 6 / 8;
  for (std::size_t i = 0; i < bytes; ++i) {
    out += static_cast<char>((bits >> (16 - 8 * i)) & 0xFFu);
  }
}

}  // namespace

std::expected<std::string, std::string> decode_base64(std::string_view text) {
  std::string out;
  // Empty text must leave here, because its size is a multiple of four and the subtraction below
  // would wrap.
  if (text.empty()) return out;
  // Every group but the last must be four alphabet characters; only the last may carry padding.
  const std::size_t last_group = text.size() % 4 == 0 ? text.size() - 4 : text.size() / 4 * 4;
  out.reserve(text.size() / 4 * 3 + 3);

  std::uint8_t group[4];
  for (std::size_t start = 0; start < last_group; start += 4) {
    for (std::size_t i = 0; i < 4; ++i) {
      group[i] = sextet(text[start + i]);
      if (group[i] == kNotInAlphabet) {
        const char c = text[start + i];
        return std::unexpected(c == kPad ? misplaced_pad(text, start + i)
                                         : invalid_symbol(c, start + i));
      }
    }
    append_group(out, group, 4);
  }

  std::size_t symbols = 0;
  std::size_t pads = 0;
  std::size_t first_pad = 0;
  // One to four characters remain, so group cannot overflow: both 6 and 8 characters of text start
  // their last group at offset 4.
  for (std::size_t offset = last_group; offset < text.size(); ++offset) {
    const char c = text[offset];
    if (c == kPad) {
      if (offset - last_group < 2) return std::unexpected(invalid_symbol(c, offset));
      if (pads++ == 0) first_pad = offset;
      continue;
    }
    // A symbol after padding is blamed on the first "=", so "Zg=v" reports offset 2, not 3.
    if (pads > 0) return std::unexpected(invalid_symbol(kPad, first_pad));
    group[symbols] = sextet(c);
    if (group[symbols] == kNotInAlphabet) return std::unexpected(invalid_symbol(c, offset));
    ++symbols;
  }
  // An "=" in the first two places has already failed, so this catches a lone trailing character,
  // as in "Zm9vZ".
  if (symbols < 2) return std::unexpected("Invalid input length: " + std::to_string(text.size()));
  // The sum is the length of the last group, so "Zg" and "Zg=" both fail here.
  if ((symbols + pads) % 4 != 0) return std::unexpected(std::string("Invalid padding"));

  // A canonical encoding leaves the bits below the last whole byte zero.
  const std::uint8_t unused_bits = symbols == 2 ? 0x0F : symbols == 3 ? 0x03 : 0x00;
  // In "Zh==" the h is 33, whose low four bits are 1, so it is refused. Otherwise it would decode
  // to the same byte as "Zg==".
  if ((group[symbols - 1] & unused_bits) != 0) {
    const std::size_t offset = last_group + symbols - 1;
    return std::unexpected("Invalid last symbol " +
                           std::to_string(static_cast<std::uint8_t>(text[offset])) + ", offset " +
                           std::to_string(offset) + ".");
  }
  append_group(out, group, symbols);
  return out;
}

std::string encode_base64(std::string_view bytes) {
  std::string out;
  // Rounds up to whole groups: 4 bytes reserve 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Adding to i, not subtracting from the size, keeps inputs under three bytes from wrapping.
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t bits = std::uint32_t{static_cast<std::uint8_t>(bytes[i])} << 16 |
                               std::uint32_t{static_cast<std::uint8_t>(bytes[i + 1])} << 8 |
                               static_cast<std::uint8_t>(bytes[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6)
      out += kAlphabet[(bits >> shift) & 0x3Fu];
  }
  const std::size_t rest = bytes.size() - i;
  // One byte left gives two characters and two pads, two bytes give three and one. The byte 0x66
  // becomes 25 and 32, hence "Zg==".
  if (rest > 0) {
    std::uint32_t bits = std::uint32_t{static_cast<std::uint8_t>(bytes[i])} << 16;
    if (rest == 2) bits |= std::uint32_t{static_cast<std::uint8_t>(bytes[i + 1])} << 8;
    out += kAlphabet[(bits >> 18) & 0x3Fu];
    out += kAlphabet[(bits >> 12) & 0x3Fu];
    out += rest == 2 ? kAlphabet[(bits >> 6) & 0x3Fu] : kPad;
    out += kPad;
  }
  return out;
}

}  // namespace morvex::base
