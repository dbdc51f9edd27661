// --layout: the asked apps' signed manifests and packages copied into a folder in the release
// server's own tree (DIR/<division>/manifest-<target>.json exactly as served, beside the package
// file), each verified as an install verifies it, so any web server or share can serve it. Files
// get their final names only once verified; a second run completes an interrupted layout and
// fetches only packages that are missing or do not verify.
#pragma once

#include <string>
#include <vector>

#include "base/path.h"
#include "core/install/catalog.h"
#include "core/install/journal.h"
#include "core/install/progress.h"
#include "host/deploy/app_outcome.h"
#include "host/deploy/unattended_install.h"

namespace morvex::host {

std::vector<AppOutcome> make_layout(const std::vector<std::string>& divisions,
                                    const base::Path& directory, const core::ReleaseSource& source,
                                    core::Journal& journal, core::ProgressSink& events,
                                    const OutcomeListener& ended);

}  // namespace morvex::host
