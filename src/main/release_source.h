// Where the installer's releases come from. Each executable links one definition:
// release_source.cpp (the build's constants) or, in the test flavour,
// release_source_automation.cpp.
#pragma once

#include "catalog.h"

namespace morvex::host {

ReleaseSource installer_release_source();

}  // namespace morvex::host
