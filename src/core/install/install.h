// The install worker: re-check the release, download it with progress, run its setup, clean up.
// Its steps are open to callers that run them apart (downloads beside a running setup).
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "base/native_file.h"
#include "base/path.h"
#include "core/install/catalog.h"
#include "core/install/download.h"
#include "core/install/progress.h"
#include "core/install/release_reader.h"
#include "core/install/setup_run.h"

namespace morvex::core {

// A checked package in a download folder of its own, held until its setup program has ended; the
// folder goes with it. Members end in reverse order: the held file before its folder.
struct FetchedPackage {
  Package package;
  DownloadDir directory;
  base::Path program;
  base::NativeFile held;
};

std::expected<FetchedPackage, std::string> fetch_to_download_dir(
    ReleaseReader& reader, const Package& package, ProgressSink& events,
    MonotonicClock& clock = MonotonicClock::steady());

std::expected<void, SetupFailure> run_fetched_setup(const FetchedPackage& fetched,
                                                    ProgressSink& events);

std::expected<void, std::string> install_release(ProgressSink& events, std::string_view division,
                                                 std::string_view sha256,
                                                 const ReleaseSource& source,
                                                 MonotonicClock& clock = MonotonicClock::steady());

}  // namespace morvex::core
