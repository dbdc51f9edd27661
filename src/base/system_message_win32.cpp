/*
 * Asks Windows for the text of an error code, trims the line break and returns it as UTF-8.
 */
#include "base/system_message_win32.h"

#include <windows.h>

#include <string_view>

#include "base/local_memory_win32.h"
#include "base/wide_text_win32.h"

namespace morvex::base {

std::string system_message(unsigned long code) {
  wchar_t* buffer = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address through the pointer
  // argument, hence the cast. IGNORE_INSERTS is needed because no arguments are passed for
  // placeholders such as %1.
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  // Takes ownership before the checks, so that each return below releases the buffer.
  const LocalMemory<wchar_t> owned(buffer);
  if (length == 0 || buffer == nullptr) return {};
  std::wstring_view message(buffer, length);
  while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n')) {
    message.remove_suffix(1);
  }
  return to_utf8(message);
}

}  // namespace morvex::base
