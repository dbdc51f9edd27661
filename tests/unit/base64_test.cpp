/*
 * Pins both directions of the Base64 codec to exact results. A parameterized test runs
 * decode_base64 over a table of accepted and rejected inputs and compares either the decoded bytes
 * or the full error text, so a changed wording or offset fails it too. A second test feeds the
 * output of encode_base64 back through decode_base64, then checks three encodings against fixed
 * text, where a mistake shared by both directions could still show.
 */
#include "base/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace morvex::base {
namespace {

struct DecodeCase {
  std::string input;
  std::string decoded;  // when error is empty
  // Empty means the input must decode. The test branches on this field, so `decoded` is not looked
  // at when it is set.
  std::string error;
};

class Base64Decode : public testing::TestWithParam<DecodeCase> {};

TEST_P(Base64Decode, DecodesOrDescribesTheFirstFault) {
  const auto& c = GetParam();
  const auto result = decode_base64(c.input);
  if (c.error.empty()) {
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, c.decoded);
  } else {
    // PrintToString escapes unprintable bytes, so a wrongly accepted input stays readable in the
    // failure.
    ASSERT_FALSE(result) << "decoded to " << testing::PrintToString(*result);
    EXPECT_EQ(result.error(), c.error);
  }
}

// Faults give the symbol's byte value in decimal and its offset from zero. In "Zh==" the letters
// stand for 25 and 33, bits 011001 100001: the first eight make "f" and the last four, 0001, would
// have to be zero, so h (104) at offset 1 is at fault. A bad symbol outranks a bad length: "Zm9v "
// has five characters yet reports the space. "Zh=" reports its padding, not the stray bits.
INSTANTIATE_TEST_SUITE_P(
    Table, Base64Decode,
    testing::Values(
        DecodeCase{"", "", ""}, DecodeCase{"Zg==", "f", ""}, DecodeCase{"Zm8=", "fo", ""},
        DecodeCase{"Zm9v", "foo", ""}, DecodeCase{"Zm9vYg==", "foob", ""},
        DecodeCase{"+/+/", "\xfb\xff\xbf", ""}, DecodeCase{"AAAA", std::string(3, '\0'), ""},
        // Bytes outside the alphabet, reported at the leftmost one.
        DecodeCase{"Zm9v ", "", "Invalid symbol 32, offset 4."},
        DecodeCase{"Zm9v\n", "", "Invalid symbol 10, offset 4."},
        DecodeCase{" Zm9v", "", "Invalid symbol 32, offset 0."},
        DecodeCase{"Zm\n9vYg==", "", "Invalid symbol 10, offset 2."},
        DecodeCase{"Z\nm9\n", "", "Invalid symbol 10, offset 1."},
        DecodeCase{"Zm9-", "", "Invalid symbol 45, offset 3."},
        DecodeCase{"Zm9_YmFy", "", "Invalid symbol 95, offset 3."},
        DecodeCase{"\xff", "", "Invalid symbol 255, offset 0."},
        DecodeCase{std::string("Zm\0v", 4), "", "Invalid symbol 0, offset 2."},
        // "=" anywhere but the third or fourth place of the last group.
        DecodeCase{"Zg==Zg==", "", "Invalid symbol 61, offset 2."},
        DecodeCase{"Z===", "", "Invalid symbol 61, offset 1."},
        DecodeCase{"====", "", "Invalid symbol 61, offset 0."},
        DecodeCase{"Zm9v=", "", "Invalid symbol 61, offset 4."},
        DecodeCase{"Zm8==", "", "Invalid symbol 61, offset 3."},
        DecodeCase{"Zg=A", "", "Invalid symbol 61, offset 2."},
        DecodeCase{"Zm9vZ=\n", "", "Invalid symbol 61, offset 5."},
        DecodeCase{"Zg==\r\n", "", "Invalid symbol 61, offset 2."},
        // One stray character after padded input is named itself, not the "=" before it.
        DecodeCase{"Zg== ", "", "Invalid symbol 32, offset 4."},
        DecodeCase{"Zm9vYg==\n", "", "Invalid symbol 10, offset 8."},
        // A single character left over.
        DecodeCase{"Z", "", "Invalid input length: 1"},
        DecodeCase{"Zm9vY", "", "Invalid input length: 5"},
        DecodeCase{"Zm9vYmFyY", "", "Invalid input length: 9"},
        // Padding missing or incomplete.
        DecodeCase{"Zg", "", "Invalid padding"}, DecodeCase{"Zg=", "", "Invalid padding"},
        DecodeCase{"Zm8", "", "Invalid padding"}, DecodeCase{"Zm9vYg", "", "Invalid padding"},
        DecodeCase{"Zh=", "", "Invalid padding"},
        // Non-zero bits below the last whole byte.
        DecodeCase{"Zh==", "", "Invalid last symbol 104, offset 1."},
        DecodeCase{"Zo==", "", "Invalid last symbol 111, offset 1."},
        DecodeCase{"ZmC=", "", "Invalid last symbol 67, offset 2."},
        DecodeCase{"Zm9=", "", "Invalid last symbol 57, offset 2."},
        DecodeCase{"Zm9vYh==", "", "Invalid last symbol 104, offset 5."}));

TEST(Base64Encode, RoundTripsEveryRemainder) {
  using namespace std::string_literals;
  // A string literal, not a char pointer: the first byte is NUL.
  const std::string bytes = "\x00\x01\xfe\xff\x7f\x80 morvex"s;
  ASSERT_EQ(bytes.size(), 13u);
  // Lengths 0 to 13 meet each remainder modulo 3 several times, so outputs with no, one and two
  // "=" are all read back.
  for (std::size_t length = 0; length <= bytes.size(); ++length) {
    const std::string input = bytes.substr(0, length);
    const std::string encoded = encode_base64(input);
    EXPECT_EQ(encoded.size() % 4, 0u);
    const auto decoded = decode_base64(encoded);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(*decoded, input);
  }
  // Six, five and four bytes leave remainders 0, 2 and 1, hence no, one and two "=".
  EXPECT_EQ(encode_base64("foobar"), "Zm9vYmFy");
  EXPECT_EQ(encode_base64("fooba"), "Zm9vYmE=");
  EXPECT_EQ(encode_base64("foob"), "Zm9vYg==");
}

}  // namespace
}  // namespace morvex::base
