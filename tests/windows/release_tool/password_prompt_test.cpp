// The password prompt on a real console: lines typed into the console's input are read with echo
// off, and a password that does not fit is refused with nothing of it left for the next reader.
#include "tools/morvex-release/password_prompt.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/windows/os_layer/windows_test_support.h"

namespace morvex::release_tool {
namespace {

// Puts text into the console's input as if it were typed, "\r" pressing Enter.
void type_into_console(HANDLE input, const std::wstring& text) {
  std::vector<INPUT_RECORD> records;
  for (const wchar_t c : text) {
    INPUT_RECORD record{};
    record.EventType = KEY_EVENT;
    record.Event.KeyEvent.bKeyDown = TRUE;
    record.Event.KeyEvent.wRepeatCount = 1;
    record.Event.KeyEvent.wVirtualKeyCode = c == L'\r' ? VK_RETURN : 0;
    record.Event.KeyEvent.uChar.UnicodeChar = c;
    records.push_back(record);
  }
  DWORD written = 0;
  ASSERT_TRUE(
      WriteConsoleInputW(input, records.data(), static_cast<DWORD>(records.size()), &written))
      << GetLastError();
  ASSERT_EQ(written, records.size());
}

TEST(PasswordPrompt, ReadsALineThatFitsAndRefusesOneThatDoesNotLeavingNothingOfIt) {
  // A console of the test's own, whatever the test was started with; each case reads all it types.
  FreeConsole();
  ASSERT_TRUE(AllocConsole()) << GetLastError();
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  ASSERT_NE(input, INVALID_HANDLE_VALUE) << GetLastError();
  DWORD mode = 0;
  if (!GetConsoleMode(input, &mode) && test::running_under_wine()) {
    GTEST_SKIP() << "Wine's console, started without a terminal, takes no typed input";
  }
  const std::wstring longest(1024, L'p');
  const struct {
    const char* name;
    std::wstring typed;
    std::string password;  // empty: refused
  } cases[] = {
      {"blanks at both ends", L"  pass word \r", "  pass word "},
      {"the longest that fits", longest + L"\r", std::string(1024, 'p')},
      {"one character too long", longest + L"q\r", ""},
      {"far too long", std::wstring(5000, L'x') + L"\r", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    type_into_console(input, c.typed);

    const auto read = read_password_from_terminal("Password: ");

    if (!c.password.empty()) {
      ASSERT_TRUE(read.has_value()) << read.error();
      EXPECT_EQ(*read, c.password);
      continue;
    }
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error(), "the password is longer than 1024 characters");
    // What is typed next is read next: nothing of the refused line was left for it.
    type_into_console(input, L"next line\r");
    const auto next = read_password_from_terminal("Password: ");
    ASSERT_TRUE(next.has_value()) << next.error();
    EXPECT_EQ(*next, "next line");
  }
}

}  // namespace
}  // namespace morvex::release_tool
