// The window program of the Linux build: the installer becomes it when it is given no arguments
// (window_launch_posix.cpp), so it has none of its own to read.
#include "core/install/catalog.h"
#include "host/window/window_program.h"

int main() {
  return morvex::host::run_installer(
      morvex::host::release_work(morvex::core::ReleaseSource::built_in()));
}
