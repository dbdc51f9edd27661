#include "host/deploy/layout.h"

#include <chrono>
#include <span>

#include "base/folder.h"
#include "core/http/stop_request.h"
#include "core/install/download.h"
#include "core/install/release_reader.h"

namespace morvex::host {
namespace {

// Where a file is written before it is known to be whole and right.
std::string unfinished(const std::string& name) {
  return ".partial-" + name;
}

// The partial is made new: what is at its name, an earlier run's part or a planted link, goes.
std::expected<void, std::string> write_manifest(const base::Folder& folder, const std::string& name,
                                                const std::string& bytes) {
  const auto partial = unfinished(name);
  if (auto removed = folder.remove(partial); !removed) return removed;
  auto file = folder.create_new(partial, base::FileMode::from_umask);
  if (!file) return std::unexpected(std::move(file.error()));
  if (auto written = file->write_all(std::as_bytes(std::span(bytes))); !written) {
    (void)folder.remove(partial);
    return std::unexpected("cannot write " + (folder.path() / partial).text() + ": " +
                           written.error());
  }
  auto renamed = folder.rename(partial, name, std::move(*file));
  if (!renamed) (void)folder.remove(partial);
  return renamed;
}

// The package under its final name: kept when it verifies, else fetched again.
std::expected<void, std::string> lay_out_package(core::ReleaseReader& reader,
                                                 const core::Package& package,
                                                 const base::Folder& folder, core::Journal& journal,
                                                 core::ProgressSink& events) {
  const std::string name = core::package_file_name(package);
  const auto final_path = folder.path() / name;
  auto kind = folder.kind(name);
  if (!kind) return std::unexpected(std::move(kind.error()));
  if (*kind != base::FileKind::missing) {
    auto held = folder.open_held(name);
    if (held && core::check_package_file(*held, package)) {
      journal.record(package.division + ": " + final_path.text() + " is there and verifies");
      events.emit(
          core::Progress{package.division, core::kPhaseDownloading, package.bytes, package.bytes});
      return {};
    }
    journal.record(package.division + ": " + final_path.text() +
                   " does not verify; fetching it again");
    if (auto removed = folder.remove(name); !removed) return removed;
  }
  const auto partial = unfinished(name);
  if (auto removed = folder.remove(partial); !removed) return removed;
  auto fetched = reader.fetch_package(package, folder.path() / partial, events,
                                      core::MonotonicClock::steady(), base::FileMode::from_umask);
  if (fetched) {
    // Checked once more as it lies on the disk, and renamed only if still the file checked.
    auto held = folder.open_held(partial);
    if (!held) fetched = std::unexpected(std::move(held.error()));
    if (fetched) fetched = core::check_package_file(*held, package);
    if (fetched) fetched = folder.rename(partial, name, std::move(*held));
  }
  if (!fetched) (void)folder.remove(partial);
  return fetched;
}

// The layout folder, checked with each app's folder already there before anything is fetched.
std::expected<base::Folder, std::string> open_layout(const base::Path& directory,
                                                     const std::vector<std::string>& divisions) {
  auto root = base::Folder::make(directory);
  if (!root) return root;
  for (const std::string& division : divisions) {
    if (auto existing = root->existing_child(division); !existing) {
      return std::unexpected(std::move(existing.error()));
    }
  }
  return root;
}

}  // namespace

std::vector<AppOutcome> make_layout(const std::vector<std::string>& divisions,
                                    const base::Path& directory, const core::ReleaseSource& source,
                                    core::Journal& journal, core::ProgressSink& events,
                                    const OutcomeListener& ended) {
  std::vector<AppOutcome> outcomes;
  const auto root = open_layout(directory, divisions);
  auto reader = core::ReleaseReader::open(source, journal);
  for (const std::string& division : divisions) {
    AppOutcome& outcome = outcomes.emplace_back(AppOutcome{.division = division});
    const auto fail = [&](ExitReason reason, std::string text) {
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
    if (!root) {
      fail(ExitReason::download, root.error());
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
    auto folder = root->make_child(division);
    if (!folder) {
      fail(ExitReason::download, std::move(folder.error()));
      continue;
    }
    const auto started = std::chrono::steady_clock::now();
    auto laid = lay_out_package(*reader, package, *folder, journal, events);
    outcome.download_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // The manifest last: a mirror never serves a manifest whose package is not there yet.
    if (laid)
      laid = write_manifest(*folder, "manifest-" + package.target + ".json", release->manifest);
    if (!laid) {
      fail(ExitReason::download, std::move(laid.error()));
      continue;
    }
    outcome.reason = ExitReason::done;
    journal.record(division + ": laid out " + package.version + " in " + folder->path().text());
    ended(outcome);
  }
  return outcomes;
}

}  // namespace morvex::host
