// Holds the install lock for the tests from another process. Prints one line, "held", "busy" or
// "error: <text>"; when it holds the lock it keeps it until its standard input ends, or until it
// is killed.
#include <cstdio>

#include "core/install/install_lock.h"

int main() {
  auto lock = morvex::core::InstallLock::try_take();
  if (!lock) {
    std::printf("error: %s\n", lock.error().c_str());
    return 2;
  }
  if (!*lock) {
    std::puts("busy");
    return 1;
  }
  std::puts("held");
  std::fflush(stdout);
  while (std::getchar() != EOF) {
  }
  return 0;
}
