/*
 * Takes a list of apps through lookup, policy checks, delivery and setup, on two threads. The
 * fetching thread works through the apps in order and passes each one on through a queue, so the
 * next download can run while an earlier setup is still busy. The calling thread takes them from
 * the queue and runs the setup programs one at a time. Both write to the same list of outcomes,
 * but an app's entry belongs to the fetching thread until its item is queued and to the calling
 * thread afterwards. A stop request is looked at before each fetch and again before each setup.
 */
#include "core/install/pipeline.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "core/http/stop_request.h"
#include "core/manifest/semver.h"
#include "core/manifest/utc_time.h"

namespace morvex::core {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kReleaseChanged =
    "This release changed. Refresh the package list before installing.";
constexpr std::string_view kStoppedBeforeApp = "The installation was stopped before this app.";
constexpr std::string_view kStoppedBeforeSetup =
    "The installation was stopped before this app's setup program ran.";

// Compares by semantic version precedence, not as text: 1.9.0 is older than 1.10.0. If either
// version does not parse the answer is false, so nothing is refused on its account.
bool is_older(const Package& package, const InstalledRelease& installed) {
  const auto offered = parse_semver(package.version);
  const auto recorded = parse_semver(installed.version);
  return offered && recorded && precedence(*offered, *recorded) < 0;
}

// The digest counts as well as the version, so a package rebuilt under an unchanged version is not
// taken for the installed one and is installed again.
bool is_same_release(const Package& package, const InstalledRelease& installed) {
  return package.version == installed.version && package.sha256 == installed.sha256;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Hands each app from the fetching thread to the setup thread, in order: with its fetched
// package, or without when it already ended.
class Handover {
 public:
  struct Item {
    std::size_t index;
    std::optional<FetchedPackage> fetched;
  };

  // Never waits for room: the queue has no limit, so the fetching thread can run ahead of the
  // setups. The lock is given up before the notify, so that the woken thread does not run straight
  // into a held mutex.
  void put(Item item) {
    {
      const std::lock_guard lock(mutex_);
      items_.push_back(std::move(item));
    }
    ready_.notify_one();
  }

  // Blocks until an item is there. The condition is tested under the lock, so an item put before
  // the wait began is not missed and a spurious wakeup does no harm.
  Item take() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return !items_.empty(); });
    Item item = std::move(items_.front());
    items_.pop_front();
    return item;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Item> items_;
};

class DownloadFolderDelivery final : public Delivery {
 public:
  std::string_view stopped_before_app() const override { return kStoppedBeforeApp; }

  // On success the optional always holds a package, so an app delivered this way goes on to its
  // setup and does not end as laid_out.
  std::expected<std::optional<FetchedPackage>, std::string> deliver(ReleaseStore& store,
                                                                    const SignedRelease& release,
                                                                    ProgressSink& events,
                                                                    MonotonicClock& clock,
                                                                    Journal& journal) override {
    auto fetched = fetch_to_download_dir(store, release.package, events, clock, journal);
    if (!fetched) return std::unexpected(std::move(fetched.error()));
    return std::move(*fetched);
  }
};

// The work of the fetching thread. It owns nothing: the references point to objects of
// run_pipeline and its caller, which must outlive the thread.
struct Fetching {
  std::vector<AppOutcome>& outcomes;
  ReleaseStore& store;
  const InstallPolicy& policy;
  Delivery& delivery;
  const PipelineWatchers& watchers;
  Handover& handover;

  void fetch_all() {
    for (std::size_t index = 0; index < outcomes.size(); ++index)
      fetch(index);
  }

  // Every return path puts exactly one item into the handover, with a package or without, because
  // run_pipeline takes one item per app and would wait forever for one left out. The put comes
  // after the last write to the outcome, since the other thread may use the entry from then on.
  void fetch(std::size_t index) {
    AppOutcome& outcome = outcomes[index];
    Journal& journal = watchers.journal;
    const auto fail = [&](Outcome ending, std::string text) {
      // A stop wins over the ending passed in: a download that breaks off because of a stop
      // request is reported as interrupted, not as download_failed. The text still tells what went
      // wrong.
      outcome.outcome = stop_requested() ? Outcome::interrupted : ending;
      outcome.failure = std::move(text);
      journal.record(outcome.division + ": " + std::string(outcome_word(outcome.outcome)) + ": " +
                     outcome.failure);
      handover.put({index, std::nullopt});
    };
    if (stop_requested())
      return fail(Outcome::interrupted, std::string(delivery.stopped_before_app()));
    if (auto why = delivery.unavailable()) return fail(Outcome::download_failed, std::move(*why));
    auto release = store.release(outcome.division, journal);
    if (!release) return fail(Outcome::no_release, std::move(release.error()));
    const Package& package = release->package;
    // Filled in before the policy is asked, so that a refused app's outcome still says which
    // release was refused.
    outcome.package = package;
    // With no record in the policy there is no installed release to compare with, so neither the
    // downgrade check nor the up-to-date check below takes effect.
    if (policy.record)
      outcome.installed = policy.record->find(package.division, package.target, journal);
    if (auto refused = policy.refusal(package, outcome.installed)) {
      return fail(refused->outcome, std::move(refused->text));
    }
    // Comes after the refusals, so an expired release is refused even when that same release is
    // already installed, unless expired ones are allowed.
    if (policy.skip_up_to_date && outcome.installed &&
        is_same_release(package, *outcome.installed)) {
      outcome.outcome = Outcome::up_to_date;
      journal.record(outcome.division + ": up-to-date: " + package.version + " is installed");
      handover.put({index, std::nullopt});
      return;
    }
    // refusal() has already turned away an older release unless downgrades are allowed, so this
    // only leaves a trace in the journal.
    if (outcome.installed && is_older(package, *outcome.installed)) {
      journal.record(outcome.division + ": installing " + package.version + " over the newer " +
                     outcome.installed->version + ", as a downgrade was allowed");
    }
    // The test is made again because refusal() skips it when expired releases are allowed. Here it
    // stops nothing, but marks the outcome and logs the expiry time.
    if (expired_refusal(package, std::chrono::system_clock::now())) {
      outcome.expired_release = true;
      journal.record(outcome.division + ": delivering an expired release: " + package.version +
                     " expired at " + format_utc_time(*package.expires) +
                     ", as expired releases were allowed");
    }
    const auto started = Clock::now();
    auto delivered = delivery.deliver(store, *release, watchers.events, watchers.clock, journal);
    // Taken before the result is looked at, so a failed download also has its duration.
    outcome.download_seconds = seconds_since(started);
    if (!delivered) return fail(Outcome::download_failed, std::move(delivered.error()));
    // Success without a package means that the delivery left nothing to run, so the app ends here
    // and the calling thread gets an item without a package.
    if (!*delivered) {
      outcome.outcome = Outcome::laid_out;
      handover.put({index, std::nullopt});
      return;
    }
    journal.record(outcome.division + ": " + std::to_string(package.bytes) +
                   " bytes fetched and verified in " + std::to_string(outcome.download_seconds) +
                   " s");
    handover.put({index, std::move(*delivered)});
  }
};

// After a setup exited 0: the floor rises (or, with a downgrade allowed, falls) to this release.
void record_installed(const Package& package, const InstalledRecord& record,
                      const std::string& source, Journal& journal) {
  const InstalledRelease installed{
      package.division,
      package.target,
      package.version,
      package.sha256,
      format_utc_time(std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now())),
      source};
  // A record that cannot be written is only logged. The setup has already succeeded, so the
  // outcome stays installed, and the next run compares with whatever entry is still there.
  if (auto put = record.put(installed); !put) {
    journal.record(package.division + ": " + put.error());
    return;
  }
  journal.record(package.division + ": recorded as installed: " + package.version);
}

// Runs on the thread that called run_pipeline and returns only after the setup program has ended.
// The caller keeps the fetched package, and with it the download folder, alive until then.
void run_setup_of(AppOutcome& outcome, const FetchedPackage& fetched, const InstallPolicy& policy,
                  const std::string& source, const PipelineWatchers& watchers) {
  Journal& journal = watchers.journal;
  // Asked again here because a fetched app may have waited in the queue behind a long setup, and
  // the stop may have come in that time.
  if (stop_requested()) {
    outcome.outcome = Outcome::interrupted;
    outcome.failure = std::string(kStoppedBeforeSetup);
    journal.record(outcome.division + ": interrupted before its setup program");
    return;
  }
  journal.record(outcome.division + ": setup: \"" + fetched.program.text() + "\" /S /CURRENTUSER");
  const auto started = Clock::now();
  const Package& package = fetched.package;
  watchers.events.emit(Progress{package.division, kPhaseInstalling, package.bytes, package.bytes});
  auto ran = run_setup_program(fetched.program, fetched.held);
  outcome.setup_seconds = seconds_since(started);
  if (ran) {
    outcome.outcome = Outcome::installed;
    outcome.setup_exit_code = 0;
    journal.record(outcome.division + ": setup exited with 0 after " +
                   std::to_string(outcome.setup_seconds) + " s; installed");
    // Only a setup that succeeded gets here; a failed or interrupted one leaves the recorded floor
    // as it was.
    if (policy.record) record_installed(package, *policy.record, source, journal);
    return;
  }
  outcome.outcome = Outcome::setup_failed;
  outcome.failure = std::move(ran.error().text);
  outcome.setup_exit_code = ran.error().exit_code;
  journal.record(outcome.division + ": setup-failure after " +
                 std::to_string(outcome.setup_seconds) + " s: " + outcome.failure);
}

}  // namespace

std::string_view outcome_word(Outcome outcome) {
  switch (outcome) {
    case Outcome::installed:
      return "installed";
    case Outcome::laid_out:
      return "laid-out";
    case Outcome::up_to_date:
      return "up-to-date";
    case Outcome::no_release:
      return "catalog-failure";
    case Outcome::expired:
      return "expired";
    case Outcome::release_changed:
      return "release-changed";
    case Outcome::downgrade_refused:
      return "downgrade-refused";
    case Outcome::download_failed:
      return "download-failure";
    case Outcome::setup_failed:
      return "setup-failure";
    case Outcome::interrupted:
      return "interrupted";
  }
  // Reached only by a value outside the enumerators. The switch has no default, so that compilers
  // can warn when a new Outcome is given no word.
  return "";
}

// The first check that fails decides, in the order expired, changed, downgrade: a release that is
// both expired and older than the installed one is refused as expired. Nothing returned means that
// the install may go on.
std::optional<Refusal> InstallPolicy::refusal(
    const Package& package, const std::optional<InstalledRelease>& installed) const {
  if (!allow_expired) {
    if (auto expired = expired_refusal(package, std::chrono::system_clock::now())) {
      return Refusal{Outcome::expired, std::move(*expired)};
    }
  }
  // Byte for byte: the page must install exactly the release it showed.
  if (sha256 && package.sha256 != *sha256) {
    return Refusal{Outcome::release_changed, std::string(kReleaseChanged)};
  }
  // Only a strictly older version is refused. With 2.0.0 recorded, 1.9.0 is turned away, while
  // 2.0.0 passes and can be installed again. With nothing recorded there is no floor.
  if (!allow_downgrade && installed && is_older(package, *installed)) {
    return Refusal{Outcome::downgrade_refused, std::string(kNewerInstalled)};
  }
  return std::nullopt;
}

std::expected<FetchedPackage, std::string> fetch_to_download_dir(ReleaseStore& store,
                                                                 const Package& package,
                                                                 ProgressSink& events,
                                                                 MonotonicClock& clock,
                                                                 Journal& journal) {
  // The directory goes on every return from here on, and after a setup run only once the setup
  // program has ended.
  auto directory = create_download_dir();
  if (!directory) return std::unexpected(std::move(directory.error()));
  auto program = directory->path() / package_file_name(package);
  if (auto fetched = store.fetch_package(package, program, events, clock, journal); !fetched) {
    return std::unexpected(std::move(fetched.error()));
  }
  // Done once the file is complete and before anything runs it. The result travels with the
  // package to run_setup_program, together with the path.
  auto held = hold_verified_package(program, package);
  if (!held) return std::unexpected(std::move(held.error()));
  return FetchedPackage{package, std::move(*directory), std::move(program), std::move(*held)};
}

std::vector<AppOutcome> run_pipeline(std::span<const std::string> divisions, ReleaseStore& store,
                                     const InstallPolicy& policy, Delivery& delivery,
                                     const PipelineWatchers& watchers) {
  std::vector<AppOutcome> outcomes;
  // The list gets its full length before the thread starts and does not grow later. Both threads
  // keep references to its elements, which a reallocation would leave dangling.
  for (const std::string& division : divisions)
    outcomes.push_back(AppOutcome{.division = division});

  const std::string source = store.place();
  Handover handover;
  Fetching fetching{outcomes, store, policy, delivery, watchers, handover};
  // Declared after handover and fetching, so that it is destroyed first: the destructor of a
  // jthread joins, and the thread has ended before the objects it uses go away.
  std::jthread fetcher([&fetching] { fetching.fetch_all(); });
  for (std::size_t taken = 0; taken < outcomes.size(); ++taken) {
    // Items arrive in the order of the divisions. If the second of three apps is up to date, the
    // loop takes 0 with a package, 1 without and 2 with one, and runs two setups.
    auto item = handover.take();
    AppOutcome& outcome = outcomes[item.index];
    if (item.fetched) {
      run_setup_of(outcome, *item.fetched, policy, source, watchers);
      // The download folder goes here, once its setup program has ended.
      item.fetched.reset();
    }
    // Called on this thread for every app, including those that ended while fetching. Such an app
    // is reported only after the setups of the apps before it, so the order stays that of the
    // divisions.
    if (watchers.ended) watchers.ended(outcome);
  }
  return outcomes;
}

std::vector<AppOutcome> install_apps(std::span<const std::string> divisions, ReleaseStore& store,
                                     const InstallPolicy& policy,
                                     const PipelineWatchers& watchers) {
  DownloadFolderDelivery delivery;
  return run_pipeline(divisions, store, policy, delivery, watchers);
}

}  // namespace morvex::core
