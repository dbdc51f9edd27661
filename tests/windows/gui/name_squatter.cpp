// Takes a kernel object name before the program under test can: creates an event under the name
// given as its argument, says "ready" on its standard output, and keeps the name until its standard
// input ends.
#include <windows.h>

#include <cstdio>

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 64;
  const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, argv[1]);
  if (event == nullptr) return 1;
  std::puts("ready");
  std::fflush(stdout);
  while (std::getchar() != EOF) {
  }
  CloseHandle(event);
  return 0;
}
