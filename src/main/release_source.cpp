/*
 * Hands the installer the release source built into the program, unaltered.
 */
#include "release_source.h"

namespace morvex::host {

ReleaseSource installer_release_source() {
  return ReleaseSource::built_in();
}

}  // namespace morvex::host
