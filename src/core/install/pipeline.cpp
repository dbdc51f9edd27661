#include "core/install/pipeline.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "core/http/stop_request.h"

namespace morvex::core {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kReleaseChanged =
    "This release changed. Refresh the package list before installing.";
constexpr std::string_view kStoppedBeforeApp = "The installation was stopped before this app.";
constexpr std::string_view kStoppedBeforeSetup =
    "The installation was stopped before this app's setup program ran.";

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

  void put(Item item) {
    {
      const std::lock_guard lock(mutex_);
      items_.push_back(std::move(item));
    }
    ready_.notify_one();
  }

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

  void fetch(std::size_t index) {
    AppOutcome& outcome = outcomes[index];
    Journal& journal = watchers.journal;
    const auto fail = [&](Outcome ending, std::string text) {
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
    outcome.package = release->package;
    if (auto refused = policy.refusal(release->package)) {
      return fail(refused->outcome, std::move(refused->text));
    }
    const auto started = Clock::now();
    auto delivered = delivery.deliver(store, *release, watchers.events, watchers.clock, journal);
    outcome.download_seconds = seconds_since(started);
    if (!delivered) return fail(Outcome::download_failed, std::move(delivered.error()));
    if (!*delivered) {
      outcome.outcome = Outcome::laid_out;
      handover.put({index, std::nullopt});
      return;
    }
    journal.record(outcome.division + ": " + std::to_string(release->package.bytes) +
                   " bytes fetched and verified in " + std::to_string(outcome.download_seconds) +
                   " s");
    handover.put({index, std::move(*delivered)});
  }
};

void run_setup_of(AppOutcome& outcome, const FetchedPackage& fetched,
                  const PipelineWatchers& watchers) {
  Journal& journal = watchers.journal;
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
    case Outcome::no_release:
      return "catalog-failure";
    case Outcome::release_changed:
      return "release-changed";
    case Outcome::download_failed:
      return "download-failure";
    case Outcome::setup_failed:
      return "setup-failure";
    case Outcome::interrupted:
      return "interrupted";
  }
  return "";
}

std::optional<Refusal> InstallPolicy::refusal(const Package& package) const {
  // Byte for byte: the page must install exactly the release it showed.
  if (sha256 && package.sha256 != *sha256) {
    return Refusal{Outcome::release_changed, std::string(kReleaseChanged)};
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
  auto held = hold_verified_package(program, package);
  if (!held) return std::unexpected(std::move(held.error()));
  return FetchedPackage{package, std::move(*directory), std::move(program), std::move(*held)};
}

std::vector<AppOutcome> run_pipeline(std::span<const std::string> divisions, ReleaseStore& store,
                                     const InstallPolicy& policy, Delivery& delivery,
                                     const PipelineWatchers& watchers) {
  std::vector<AppOutcome> outcomes;
  for (const std::string& division : divisions)
    outcomes.push_back(AppOutcome{.division = division});

  Handover handover;
  Fetching fetching{outcomes, store, policy, delivery, watchers, handover};
  std::jthread fetcher([&fetching] { fetching.fetch_all(); });
  for (std::size_t taken = 0; taken < outcomes.size(); ++taken) {
    auto item = handover.take();
    AppOutcome& outcome = outcomes[item.index];
    if (item.fetched) {
      run_setup_of(outcome, *item.fetched, watchers);
      // The download folder goes here, once its setup program has ended.
      item.fetched.reset();
    }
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
