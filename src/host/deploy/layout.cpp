/*
 * Builds a mirror folder app by app: reads the signed release, puts the verified package in place,
 * then its manifest. Both are written under a partial name first and renamed when complete, so a
 * broken run leaves no half-written file under a final name. An app's failure is recorded in its
 * outcome and the loop goes on to the next app. The listener hears each outcome once, when that
 * app has ended.
 */
#include "host/deploy/layout.h"

#include <chrono>
#include <span>

#include "base/file_system.h"
#include "base/io_error_platform.h"
#include "base/native_file.h"
#include "core/http/stop_request.h"
#include "core/install/download.h"
#include "core/install/release_reader.h"

namespace morvex::host {
namespace {

// Where a file is written before it is known to be whole and right.
base::Path unfinished(const base::Path& final_path) {
  // Stays in the same folder, so the later rename does not cross file systems: "manifest-x.json"
  // is written as ".partial-manifest-x.json".
  return final_path.parent() / (".partial-" + final_path.file_name());
}

// The file closes on return, before the caller renames it.
std::expected<void, std::string> write_file(const base::Path& path, const std::string& bytes) {
  auto file = base::NativeFile::create_or_empty(path);
  if (!file || !file->write_all(std::as_bytes(std::span(bytes)))) {
    return std::unexpected("cannot write " + path.text());
  }
  return {};
}

std::expected<void, std::string> put_in_place(const base::Path& from, const base::Path& to) {
  if (auto moved = base::replace_file(from, to); !moved) {
    return std::unexpected("cannot rename " + from.text() + ": " +
                           base::system_error_message(moved.error()));
  }
  return {};
}

// The result is dropped on purpose: this is cleanup, and often there is nothing to remove.
void remove_quietly(const base::Path& path) {
  (void)base::remove_file(path);
}

// The package under its final name: kept when it verifies, else fetched again.
std::expected<void, std::string> lay_out_package(core::ReleaseReader& reader,
                                                 const core::Package& package,
                                                 const base::Path& final_path,
                                                 core::Journal& journal,
                                                 core::ProgressSink& events) {
  // When the kind cannot be read, the file is treated like a missing one and the package is
  // fetched.
  if (const auto kind = base::file_kind(final_path); kind && *kind != base::FileKind::missing) {
    if (core::hold_verified_package(final_path, package)) {
      journal.record(package.division + ": " + final_path.text() + " is there and verifies");
      // Reports all bytes as done although nothing was downloaded, so the app's progress still
      // reaches its end: a package of 1000 bytes shows 1000 of 1000.
      events.emit(
          core::Progress{package.division, core::kPhaseDownloading, package.bytes, package.bytes});
      return {};
    }
    journal.record(package.division + ": " + final_path.text() +
                   " does not verify; fetching it again");
    remove_quietly(final_path);
  }
  const auto partial = unfinished(final_path);
  // Clears what an interrupted run may have left, so the fetch starts from nothing.
  remove_quietly(partial);
  auto fetched = reader.fetch_package(package, partial, events, core::MonotonicClock::steady());
  if (fetched) {
    // Checked once more as it lies on the disk; the handle closes before the rename.
    auto held = core::hold_verified_package(partial, package);
    if (!held) fetched = std::unexpected(std::move(held.error()));
  }
  // Each step runs only if the one before succeeded; the first error is kept and returned, and the
  // partial file is then removed.
  if (fetched) fetched = put_in_place(partial, final_path);
  if (!fetched) remove_quietly(partial);
  return fetched;
}

}  // namespace

std::vector<AppOutcome> make_layout(const std::vector<std::string>& divisions,
                                    const base::Path& directory, const core::ReleaseSource& source,
                                    core::Journal& journal, core::ProgressSink& events,
                                    const OutcomeListener& ended) {
  std::vector<AppOutcome> outcomes;
  // Opened once for all apps. If that fails, the loop still runs and gives every app an outcome
  // with the same error.
  auto reader = core::ReleaseReader::open(source, journal);
  for (const std::string& division : divisions) {
    // The reference is valid only until the next emplace_back, so it must not be kept beyond this
    // round of the loop.
    AppOutcome& outcome = outcomes.emplace_back(AppOutcome{.division = division});
    const auto fail = [&](ExitReason reason, std::string text) {
      // Any failure after a stop request counts as interrupted: a download that breaks off because
      // of the stop is not reported as a download failure.
      outcome.reason = core::stop_requested() ? ExitReason::interrupted : reason;
      outcome.failure = std::move(text);
      journal.record(division + ": " + std::string(outcome_name(outcome.reason)) + ": " +
                     outcome.failure);
      ended(outcome);
    };
    if (core::stop_requested()) {
      fail(ExitReason::interrupted, "The layout was stopped before this app.");
      continue;
    }
    if (!reader) {
      fail(ExitReason::catalog, reader.error());
      continue;
    }
    auto release = reader->release(division);
    if (!release) {
      fail(ExitReason::catalog, std::move(release.error()));
      continue;
    }
    const core::Package& package = release->package;
    outcome.package = package;
    const auto folder = directory / division;
    if (auto made = base::create_directories(folder); !made) {
      fail(ExitReason::download,
           "cannot create " + folder.text() + ": " + base::system_error_message(made.error()));
      continue;
    }
    const auto started = std::chrono::steady_clock::now();
    auto laid = lay_out_package(*reader, package, folder / core::package_file_name(package),
                                journal, events);
    outcome.download_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // The manifest last: a mirror never serves a manifest whose package is not there yet.
    const auto manifest = folder / ("manifest-" + package.target + ".json");
    if (laid) laid = write_file(unfinished(manifest), release->manifest);
    if (laid) laid = put_in_place(unfinished(manifest), manifest);
    // Covers the package step too. A manifest that was already there under its final name is
    // untouched unless the rename succeeded.
    if (!laid) {
      remove_quietly(unfinished(manifest));
      fail(ExitReason::download, std::move(laid.error()));
      continue;
    }
    // Set only here, after both renames; until then the outcome keeps its initial interrupted.
    outcome.reason = ExitReason::done;
    journal.record(division + ": laid out " + package.version + " in " + folder.text());
    ended(outcome);
  }
  return outcomes;
}

}  // namespace morvex::host
