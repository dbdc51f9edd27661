// The Morvex Installer. The command line is not read: everything is a constant of the build.
#include "host/host.h"
#include "package/manifest/catalog.h"

int main() {
  return morvex::host::run_installer(morvex::host::release_work(morvex::ReleaseSource::built_in()));
}
