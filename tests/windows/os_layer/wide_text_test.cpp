/*
 * Checks that to_wide and to_utf8 undo each other on valid text and put U+FFFD where the input is
 * malformed.
 */
#include "base/wide_text_win32.h"

#include <gtest/gtest.h>

#include <string>

namespace morvex::core {
namespace {

TEST(WideText, Utf8AndUtf16RoundTrip) {
  const struct {
    std::string utf8;
    std::wstring utf16;
  } cases[] = {
      {"", L""},
      {"C:\\Users\\setup.exe", L"C:\\Users\\setup.exe"},
      {"Fa\xc3\xa7"
       "ade \xe4\xb8\x8b\xe8\xbd\xbd \xce\xa9",
       L"Fa\u00e7ade \u4e0b\u8f7d \u03a9"},
      // Outside the Basic Multilingual Plane: a surrogate pair in UTF-16.
      {"\xf0\x9f\x98\x80", L"\U0001F600"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base::to_wide(c.utf8), c.utf16) << c.utf8;
    EXPECT_EQ(base::to_utf8(c.utf16), c.utf8) << c.utf8;
  }
}

TEST(WideText, InvalidSequencesBecomeReplacementCharacters) {
  // The literal is split because a hexadecimal escape swallows every hex digit after it, and b is
  // one.
  EXPECT_EQ(base::to_wide("a\xff"
                          "b"),
            L"a\uFFFDb");
  // 0xD800 is a high surrogate with no low one after it.
  EXPECT_EQ(base::to_utf8(std::wstring(L"a") + wchar_t(0xD800) + L"b"),
            "a\xef\xbf\xbd"
            "b");
}

}  // namespace
}  // namespace morvex::core
