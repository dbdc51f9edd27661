// The install worker: re-check the release, download it with progress, run its setup, clean up.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "core/install/catalog.h"
#include "core/install/progress.h"

namespace morvex::core {

std::expected<void, std::string> install_release(ProgressSink& events, std::string_view division,
                                                 std::string_view sha256,
                                                 const ReleaseSource& source,
                                                 MonotonicClock& clock = MonotonicClock::steady());

}  // namespace morvex::core
