// A GUI-subsystem program, as the installer is, that attaches to its parent's console and then
// writes one line to stdout with C stdio, one to stderr with C++ streams, and one to the standard
// output handle with WriteFile.
#include <windows.h>

#include <cstdio>
#include <iostream>
#include <string_view>

#include "host/deploy/parent_console.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  morvex::host::attach_parent_console();
  std::printf("console writer: stdout\n");
  std::fflush(stdout);
  std::cerr << "console writer: stderr" << std::endl;
  constexpr std::string_view kHandleLine = "console writer: handle\n";
  DWORD written = 0;
  ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), kHandleLine.data(),
              static_cast<DWORD>(kHandleLine.size()), &written, nullptr);
  return 7;
}
