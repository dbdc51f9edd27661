/*
 * Runs the apps through two stages that share one vector of outcomes. A second thread looks up and
 * fetches each package and puts one item per app, with or without a package, into a Handover; the
 * calling thread takes the items in the same order, runs the setup programs and reports each
 * outcome. An outcome belongs to the fetching thread until its item is put and to the calling
 * thread from then on, so the outcomes need no lock of their own. The journal and the progress
 * sink are used from both threads.
 */
#include "host/deploy/unattended_install.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "core/http/stop_request.h"
#include "core/install/install.h"

namespace morvex::host {
namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Hands each app from the fetching thread to the setup thread, in table order: with its fetched
// package, or without when it already ended.
class Handover {
 public:
  struct Item {
    std::size_t index;
    std::optional<core::FetchedPackage> fetched;
  };

  void put(Item item) {
    {
      const std::lock_guard lock(mutex_);
      items_.push_back(std::move(item));
    }
    // Notified after the lock is released, so the woken thread does not have to wait for the
    // mutex.
    ready_.notify_one();
  }

  Item take() {
    std::unique_lock lock(mutex_);
    // The condition covers an item put before the wait began as well as a wake-up without cause.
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

// A stop can make a fetch under way fail; that app then counts as interrupted, not as a download
// or catalog failure.
ExitReason failed_as(ExitReason reason) {
  return core::stop_requested() ? ExitReason::interrupted : reason;
}

// Every path through the loop must put exactly one item: the calling thread takes as many items as
// there are outcomes and would wait forever for a missing one.
void fetch_all(std::vector<AppOutcome>& outcomes, const core::ReleaseSource& source,
               core::Journal& journal, core::ProgressSink& events, Handover& handover) {
  auto reader = core::ReleaseReader::open(source, journal);
  for (std::size_t index = 0; index < outcomes.size(); ++index) {
    AppOutcome& outcome = outcomes[index];
    const auto fail = [&](ExitReason reason, std::string text) {
      outcome.reason = failed_as(reason);
      outcome.failure = std::move(text);
      journal.record(outcome.division + ": " + std::string(outcome_name(outcome.reason)) + ": " +
                     outcome.failure);
      // Comes last, because the calling thread may use the outcome as soon as the item is in.
      handover.put({index, std::nullopt});
    };
    if (core::stop_requested()) {
      fail(ExitReason::interrupted, "The installation was stopped before this app.");
      continue;
    }
    if (!reader) {
      // Copied, not moved: the reader is opened once, and each app that gets here reports the same
      // error.
      fail(ExitReason::catalog, reader.error());
      continue;
    }
    auto release = reader->release(outcome.division);
    if (!release) {
      fail(ExitReason::catalog, std::move(release.error()));
      continue;
    }
    outcome.package = release->package;
    const auto started = Clock::now();
    auto fetched = core::fetch_to_download_dir(*reader, release->package, events);
    // Taken before the result is checked, so a failed download has its duration too.
    outcome.download_seconds = seconds_since(started);
    if (!fetched) {
      fail(ExitReason::download, std::move(fetched.error()));
      continue;
    }
    journal.record(outcome.division + ": " + std::to_string(release->package.bytes) +
                   " bytes fetched and verified in " + std::to_string(outcome.download_seconds) +
                   " s");
    handover.put({index, std::move(*fetched)});
  }
}

// A failure here keeps the reason setup even when a stop was requested meanwhile, as failed_as is
// not applied.
void run_setup_of(AppOutcome& outcome, const core::FetchedPackage& fetched, core::Journal& journal,
                  core::ProgressSink& events) {
  journal.record(outcome.division + ": setup: \"" + fetched.program.text() + "\" /S /CURRENTUSER");
  const auto started = Clock::now();
  auto ran = core::run_fetched_setup(fetched, events);
  outcome.setup_seconds = seconds_since(started);
  if (ran) {
    outcome.reason = ExitReason::done;
    outcome.setup_exit_code = 0;
    journal.record(outcome.division + ": setup exited with 0 after " +
                   std::to_string(outcome.setup_seconds) + " s; installed");
    return;
  }
  outcome.reason = ExitReason::setup;
  outcome.failure = std::move(ran.error().text);
  outcome.setup_exit_code = ran.error().exit_code;
  journal.record(outcome.division + ": setup-failure after " +
                 std::to_string(outcome.setup_seconds) + " s: " + outcome.failure);
}

}  // namespace

std::vector<AppOutcome> install_unattended(const std::vector<std::string>& divisions,
                                           const core::ReleaseSource& source,
                                           core::Journal& journal, core::ProgressSink& events,
                                           const OutcomeListener& ended) {
  std::vector<AppOutcome> outcomes;
  for (const std::string& division : divisions)
    outcomes.push_back(AppOutcome{.division = division});

  Handover handover;
  // The vector has its final size by now, as the thread holds references into it. Declared after
  // the handover, the thread is joined before the handover is destroyed.
  std::jthread fetcher([&] { fetch_all(outcomes, source, journal, events, handover); });
  for (std::size_t taken = 0; taken < outcomes.size(); ++taken) {
    auto item = handover.take();
    AppOutcome& outcome = outcomes[item.index];
    if (item.fetched) {
      // The stop may have come while the package waited in the queue, after the fetching thread's
      // own check.
      if (core::stop_requested()) {
        outcome.reason = ExitReason::interrupted;
        outcome.failure = "The installation was stopped before this app's setup program ran.";
        journal.record(outcome.division + ": interrupted before its setup program");
      } else {
        run_setup_of(outcome, *item.fetched, journal, events);
      }
      // The download folder goes here, once its setup program has ended.
      item.fetched.reset();
    }
    // Called on this thread for failed and interrupted apps too, after the fetched package has
    // been released.
    ended(outcome);
  }
  return outcomes;
}

}  // namespace morvex::host
