#include "core/manifest/unicode_whitespace.h"

#include <gtest/gtest.h>

#include <string>

namespace morvex::core {
namespace {

struct TrimCase {
  std::string input;
  std::string trimmed;
};

class TrimUnicodeWhiteSpace : public testing::TestWithParam<TrimCase> {};

TEST_P(TrimUnicodeWhiteSpace, RemovesWhiteSpaceAtBothEndsOnly) {
  EXPECT_EQ(trim_unicode_white_space(GetParam().input), GetParam().trimmed);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TrimUnicodeWhiteSpace,
    testing::Values(TrimCase{"", ""}, TrimCase{" \t\n\v\f\r", ""}, TrimCase{"abc", "abc"},
                    TrimCase{" \t\r\n abc \r\n", "abc"}, TrimCase{"a b\nc", "a b\nc"},
                    // Every non-ASCII White_Space character, at either end.
                    TrimCase{"\xc2\x85"
                             "a"
                             "\xc2\xa0",
                             "a"},  // U+0085, U+00A0
                    TrimCase{"\xe1\x9a\x80"
                             "a"
                             "\xe2\x80\x80",
                             "a"},  // U+1680, U+2000
                    TrimCase{"\xe2\x80\x8a"
                             "a"
                             "\xe2\x80\xa8",
                             "a"},  // U+200A, U+2028
                    TrimCase{"\xe2\x80\xa9"
                             "a"
                             "\xe2\x80\xaf",
                             "a"},  // U+2029, U+202F
                    TrimCase{"\xe2\x81\x9f"
                             "a"
                             "\xe3\x80\x80",
                             "a"},  // U+205F, U+3000
                    TrimCase{"\xe3\x80\x80 \xc2\xa0"
                             "a b"
                             "\xe2\x80\x83\n",
                             "a b"},
                    // Look-alikes that are not White_Space stay: U+200B, U+180E, U+FEFF, U+001C.
                    TrimCase{"\xe2\x80\x8b"
                             "a",
                             "\xe2\x80\x8b"
                             "a"},
                    TrimCase{"a"
                             "\xe1\xa0\x8e",
                             "a"
                             "\xe1\xa0\x8e"},
                    TrimCase{"\xef\xbb\xbf"
                             "a",
                             "\xef\xbb\xbf"
                             "a"},
                    TrimCase{"\x1c"
                             "a",
                             "\x1c"
                             "a"},
                    // Malformed bytes stop the trimming and stay for later checks.
                    TrimCase{"\xa0"
                             "a",
                             "\xa0"
                             "a"},
                    TrimCase{"a\xc2", "a\xc2"}, TrimCase{" \xff ", "\xff"},
                    TrimCase{"a\xe2\x80", "a\xe2\x80"}));

}  // namespace
}  // namespace morvex::core
