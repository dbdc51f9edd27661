// Test flavour: the build's key and target, but the release server the functional tests run on
// loopback.
#include "release_source.h"

namespace morvex::host {

ReleaseSource installer_release_source() {
  ReleaseSource source = ReleaseSource::built_in();
  source.base_url = MORVEX_AUTOMATION_RELEASE_BASE_URL;
  return source;
}

}  // namespace morvex::host
