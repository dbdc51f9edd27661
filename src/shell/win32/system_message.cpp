#include "system_message.h"

#include <cstdio>

#include "wide_text.h"

namespace morvex::shell::win32 {

std::string describe_hresult(std::string_view what, HRESULT result) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(result), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring message;
  if (length > 0 && buffer != nullptr) message.assign(buffer, length);
  LocalFree(buffer);
  while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' ||
                              message.back() == L' ' || message.back() == L'.')) {
    message.pop_back();
  }

  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
  std::string text(what);
  text += ": ";
  if (!message.empty())
    text += to_utf8(message) + " (" + code + ")";
  else
    text += code;
  return text;
}

std::string describe_last_error(std::string_view what) {
  return describe_hresult(what, HRESULT_FROM_WIN32(GetLastError()));
}

}  // namespace morvex::shell::win32
