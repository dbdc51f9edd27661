// --layout: the asked apps' signed manifests and packages copied into a folder in the release
// server's own tree (DIR/<division>/manifest-<target>.json exactly as served, beside the package
// file), each verified as an install verifies it, so any web server or share can serve it. Files
// get their final names only once verified; a second run completes an interrupted layout and
// fetches only packages that are missing or do not verify.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "base/path.h"
#include "core/install/pipeline.h"

namespace morvex::host {

// The store's tree, app by app, on the pipeline's fetch and verify.
std::vector<core::AppOutcome> make_layout(std::span<const std::string> divisions,
                                          const base::Path& directory, core::ReleaseStore& store,
                                          const core::PipelineWatchers& watchers);

}  // namespace morvex::host
