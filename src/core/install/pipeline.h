// The one install pipeline, for the window, the command line and a layout. Each app's release is
// fetched and verified in the order given, checked against the caller's policy and its package
// fetched, all on a thread of its own, while on the calling thread the setup programs of the apps
// already fetched run one at a time, in the same order. A failed app does not stop the others.
// Once a stop is requested, fetching ends, no further setup starts, a running one is let finish,
// and every download folder is removed.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/native_file.h"
#include "base/path.h"
#include "core/install/download.h"
#include "core/install/installed_record.h"
#include "core/install/journal.h"
#include "core/install/progress.h"
#include "core/install/release_store.h"
#include "core/install/setup_run.h"

namespace morvex::core {

enum class Outcome {
  installed,
  laid_out,
  up_to_date,         // the record holds this very release: nothing fetched, nothing set up
  no_release,         // no verified release: unreachable source, bad signature, not published
  expired,            // verified, but its signed entry has expired
  release_changed,    // verified, but not the release the caller agreed to
  downgrade_refused,  // verified, but older than the release recorded as installed
  download_failed,  // the package could not be fetched or did not match its signed size and digest
  setup_failed,
  interrupted,  // a stop was requested
};

// The outcome as logs and result files word it: "installed", "catalog-failure", ...
std::string_view outcome_word(Outcome outcome);

struct AppOutcome {
  std::string division;
  std::optional<Package> package{};  // once its release was verified
  // The release recorded as installed when the app began, if any.
  std::optional<InstalledRelease> installed{};
  // Set when an expired release was delivered, as the policy allowed.
  bool expired_release = false;
  Outcome outcome = Outcome::interrupted;
  std::string failure{};
  std::optional<std::int64_t> setup_exit_code{};
  double download_seconds = 0;
  double setup_seconds = 0;
};

// Why a verified release goes no further.
struct Refusal {
  Outcome outcome;
  std::string text;
};

inline constexpr std::string_view kNewerInstalled = "A newer version is already installed.";

// The rules a verified release must meet before anything of it is fetched.
struct InstallPolicy {
  // The one release the caller agreed to (the page showed it): any other entry is refused.
  std::optional<std::string> sha256{};
  // The floor: what was installed. A release is recorded here once its setup program exits 0.
  const InstalledRecord* record = nullptr;
  // A release older than the recorded one is installed, and lowers the record.
  bool allow_downgrade = false;
  // An expired release is delivered, and said to be.
  bool allow_expired = false;
  // An app whose record holds this very release is done without a download or a setup.
  bool skip_up_to_date = false;

  std::optional<Refusal> refusal(const Package& package,
                                 const std::optional<InstalledRelease>& installed) const;
};

// A checked package in a download folder of its own, held until its setup program has ended; the
// folder goes with it. Members end in reverse order: the held file before its folder.
struct FetchedPackage {
  Package package;
  DownloadDir directory;
  base::Path program;
  base::NativeFile held;
};

std::expected<FetchedPackage, std::string> fetch_to_download_dir(ReleaseStore& store,
                                                                 const Package& package,
                                                                 ProgressSink& events,
                                                                 MonotonicClock& clock,
                                                                 Journal& journal);

// What becomes of a verified release's package: fetched into a download folder and set up (an
// install), or put somewhere without a setup (a layout).
class Delivery {
 public:
  virtual ~Delivery() = default;
  // The failure of an app that was not begun because a stop had been requested.
  virtual std::string_view stopped_before_app() const = 0;
  // Why no app can be delivered at all, asked before each app's release is fetched.
  virtual std::optional<std::string> unavailable() const { return std::nullopt; }
  // A package to set up comes back, held; nothing when the app is done once delivered.
  virtual std::expected<std::optional<FetchedPackage>, std::string> deliver(
      ReleaseStore& store, const SignedRelease& release, ProgressSink& events,
      MonotonicClock& clock, Journal& journal) = 0;
};

struct PipelineWatchers {
  ProgressSink& events;
  Journal& journal;
  MonotonicClock& clock = MonotonicClock::steady();
  // Called as each app ends, on the calling thread, in order.
  std::function<void(const AppOutcome&)> ended = {};
};

std::vector<AppOutcome> run_pipeline(std::span<const std::string> divisions, ReleaseStore& store,
                                     const InstallPolicy& policy, Delivery& delivery,
                                     const PipelineWatchers& watchers);

// The install: each package fetched into a download folder and its setup program run.
std::vector<AppOutcome> install_apps(std::span<const std::string> divisions, ReleaseStore& store,
                                     const InstallPolicy& policy, const PipelineWatchers& watchers);

}  // namespace morvex::core
