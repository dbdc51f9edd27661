#include <windows.h>

#include <memory>

#include "package/os/io_error_platform.h"
#include "package/os/wide_text_win32.h"

namespace morvex {
namespace {

struct LocalFreeDeleter {
  void operator()(wchar_t* memory) const noexcept { ::LocalFree(memory); }
};

}  // namespace

// In the user's language, as the system words it; io_error_text strips the trailing line break.
std::string system_error_message(int os_error) {
  wchar_t* buffer = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(os_error), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  const std::unique_ptr<wchar_t, LocalFreeDeleter> owned(buffer);
  if (length == 0) return "unknown error";
  return to_utf8(std::wstring_view(buffer, length));
}

int last_os_error() {
  return static_cast<int>(::GetLastError());
}

}  // namespace morvex
