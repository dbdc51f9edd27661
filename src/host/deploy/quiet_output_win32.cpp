#include <windows.h>

#include <cstdio>

#include "host/deploy/quiet_output.h"

namespace morvex::host {

// The setup programs get the process's standard handles; the C streams follow them too.
void silence_standard_output() {
  std::fflush(stdout);
  std::fflush(stderr);
  const HANDLE null_device = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                         nullptr, OPEN_EXISTING, 0, nullptr);
  if (null_device == INVALID_HANDLE_VALUE) return;
  SetStdHandle(STD_OUTPUT_HANDLE, null_device);
  SetStdHandle(STD_ERROR_HANDLE, null_device);
  [[maybe_unused]] FILE* out = std::freopen("NUL", "w", stdout);
  [[maybe_unused]] FILE* err = std::freopen("NUL", "w", stderr);
}

}  // namespace morvex::host
