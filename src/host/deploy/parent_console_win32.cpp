#include <windows.h>

#include <cstdio>

#include "host/deploy/parent_console.h"

namespace morvex::host {
namespace {

// A handle the caller redirected (cmd's "> file", a pipe) already works and must stay.
bool redirected(DWORD which) {
  const HANDLE handle = ::GetStdHandle(which);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
  const DWORD type = ::GetFileType(handle);
  return type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE;
}

// The standard handle first, for output written with WriteFile on it; then the C stream.
void reopen_on_console(DWORD which, std::FILE* stream) {
  const HANDLE console =
      ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
  if (console != INVALID_HANDLE_VALUE) ::SetStdHandle(which, console);
  std::freopen("CONOUT$", "w", stream);
}

}  // namespace

void attach_parent_console() {
  const bool out_redirected = redirected(STD_OUTPUT_HANDLE);
  const bool err_redirected = redirected(STD_ERROR_HANDLE);
  // Access denied: a console is attached already (Wine gives one to a GUI program whose parent
  // has one); it is the parent's and the output belongs there.
  if (!::AttachConsole(ATTACH_PARENT_PROCESS) && ::GetLastError() != ERROR_ACCESS_DENIED) return;
  if (!out_redirected) reopen_on_console(STD_OUTPUT_HANDLE, stdout);
  if (!err_redirected) reopen_on_console(STD_ERROR_HANDLE, stderr);
}

}  // namespace morvex::host
