// The password prompt on a real console: lines typed into the console's input are read with echo
// off, and a password that does not fit is refused with nothing of it left behind in the input.
#include "password_prompt.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/local_memory_win32.h"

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

TEST(PasswordPrompt, ReadsALineThatFitsAndRefusesOneThatDoesNotLeavingNothingBehind) {
  // A console of the test's own when it was started without one.
  AllocConsole();
  const HANDLE console_input =
      CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(console_input, INVALID_HANDLE_VALUE) << GetLastError();
  const base::KernelHandle input(console_input);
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
    ASSERT_TRUE(FlushConsoleInputBuffer(input.get()));
    // A line typed ahead, which a shell would run next if it were left in the input.
    type_into_console(input.get(), c.typed + L"echo typed ahead\r");

    const auto read = read_password_from_terminal("Password: ");

    if (c.password.empty()) {
      ASSERT_FALSE(read.has_value());
      EXPECT_EQ(read.error(), "the password is longer than 1024 characters");
      DWORD waiting = 1;
      ASSERT_TRUE(GetNumberOfConsoleInputEvents(input.get(), &waiting));
      EXPECT_EQ(waiting, 0u);
    } else {
      ASSERT_TRUE(read.has_value()) << read.error();
      EXPECT_EQ(*read, c.password);
    }
  }
}

}  // namespace
}  // namespace morvex::release_tool
