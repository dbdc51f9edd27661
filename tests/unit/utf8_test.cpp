#include "base/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace morvex::base {
namespace {

struct Utf8Case {
  std::string input;
  std::string error;  // empty: valid
};

class Utf8Check : public testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Check, AcceptsTextOrDescribesTheFirstFault) {
  const auto& c = GetParam();
  const auto result = check_utf8(c.input);
  if (c.error.empty()) {
    EXPECT_TRUE(result) << result.error();
  } else {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Utf8Check,
    testing::Values(
        Utf8Case{"", ""}, Utf8Case{"plain text\n", ""}, Utf8Case{"caf\xc3\xa9", ""},
        Utf8Case{"\xe2\x82\xac", ""}, Utf8Case{"\xf0\x9f\x9a\x80", ""},
        Utf8Case{"\xed\x9f\xbf\xee\x80\x80", ""},  // U+D7FF and U+E000 border the surrogates
        Utf8Case{"\xf4\x8f\xbf\xbf", ""},          // U+10FFFF
        Utf8Case{std::string("a\0b", 3), ""},
        // Bytes that cannot start a character.
        Utf8Case{"\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
        Utf8Case{"a\xc0\x80", "invalid utf-8 sequence of 1 bytes from index 1"},
        Utf8Case{"\xc1\xbf", "invalid utf-8 sequence of 1 bytes from index 0"},
        Utf8Case{"\xf5\x80\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
        Utf8Case{"ab\xe2\x82\xacx\xff", "invalid utf-8 sequence of 1 bytes from index 6"},
        // Second bytes outside the allowed range: overlong, surrogate, above U+10FFFF.
        Utf8Case{"\xc2"
                 "A",
                 "invalid utf-8 sequence of 1 bytes from index 0"},
        Utf8Case{"\xe0\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
        Utf8Case{"\xed\xa0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
        Utf8Case{"\xf0\x80\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
        Utf8Case{"\xf4\x90\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
        // Later bytes that do not continue the character.
        Utf8Case{"\xe2\x82"
                 "A",
                 "invalid utf-8 sequence of 2 bytes from index 0"},
        Utf8Case{"x\xf0\x9f\x98"
                 "A",
                 "invalid utf-8 sequence of 3 bytes from index 1"},
        // The text ends inside a character.
        Utf8Case{"\xc2", "incomplete utf-8 byte sequence from index 0"},
        Utf8Case{"ok\xe2\x82", "incomplete utf-8 byte sequence from index 2"},
        Utf8Case{"\xf0\x9f\x98", "incomplete utf-8 byte sequence from index 0"}));

}  // namespace
}  // namespace morvex::base
