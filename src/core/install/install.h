// The window's install: the one release the page showed, through the pipeline, on a store of its
// own opened from the source.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "core/install/catalog.h"
#include "core/install/progress.h"

namespace morvex::core {

// Installs the division's release if its digest is still sha256; fails with the text to show.
std::expected<void, std::string> install_release(ProgressSink& events, std::string_view division,
                                                 std::string_view sha256,
                                                 const ReleaseSource& source,
                                                 MonotonicClock& clock = MonotonicClock::steady());

}  // namespace morvex::core
