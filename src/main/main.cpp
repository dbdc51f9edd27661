// The Morvex Installer. The command line is not read: everything is a constant of the build.
#include "host.h"
#include "release_source.h"

int main() {
  return morvex::host::run_installer(morvex::host::installer_release_source());
}
