/*
 * Turns a failure code into one line that opens with the caller's words.
 */
#include "shell/win32/system_message.h"

#include <cstdio>

#include "base/system_message_win32.h"

namespace morvex::shell::win32 {

std::string describe_hresult(std::string_view what, HRESULT result) {
  std::string message = base::system_message(static_cast<DWORD>(result));
  // The code follows in parentheses, so a message such as "Access is denied." loses its stop
  // first.
  while (!message.empty() && (message.back() == ' ' || message.back() == '.'))
    message.pop_back();

  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
  std::string text(what);
  text += ": ";
  if (!message.empty())
    text += message + " (" + code + ")";
  else
    text += code;
  return text;
}

std::string describe_last_error(std::string_view what) {
  // Error 2, for example, becomes 0x80070002.
  return describe_hresult(what, HRESULT_FROM_WIN32(GetLastError()));
}

}  // namespace morvex::shell::win32
