// The Morvex Installer. The command line is not read: everything is a constant of the build.
#include "core/install/catalog.h"
#include "host/host.h"

int main() {
  return morvex::host::run_installer(
      morvex::host::release_work(morvex::core::ReleaseSource::built_in()));
}
