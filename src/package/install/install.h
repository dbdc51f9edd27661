// The install worker: re-check the release, download it with progress, run its setup, clean up.
// Its steps are open to callers that run them apart (downloads beside a running setup).
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "package/http/download.h"
#include "package/http/progress.h"
#include "package/install/held_package.h"
#include "package/install/release_reader.h"
#include "package/install/setup_run.h"
#include "package/manifest/catalog.h"

namespace morvex {

// A checked package in a download folder of its own, held until its setup program has ended; the
// folder goes with it. Members end in reverse order: the held file before its folder.
struct FetchedPackage {
  Package package;
  DownloadDir directory;
  std::filesystem::path program;
  HeldPackage held;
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

}  // namespace morvex
