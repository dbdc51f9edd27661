#include "host/deploy/layout.h"

#include <span>

#include "base/folder.h"
#include "core/install/download.h"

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
std::expected<void, std::string> lay_out_package(
    core::ReleaseStore& store, const core::Package& package, const base::Folder& folder,
    core::ProgressSink& events, core::MonotonicClock& clock, core::Journal& journal) {
  const std::string name = core::package_entry(package).file;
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
  auto fetched = store.fetch_package(package, folder.path() / partial, events, clock, journal,
                                     base::FileMode::from_umask);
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
                                                     std::span<const std::string> divisions) {
  auto root = base::Folder::make(directory);
  if (!root) return root;
  for (const std::string& division : divisions) {
    if (auto existing = root->existing_child(division); !existing) {
      return std::unexpected(std::move(existing.error()));
    }
  }
  return root;
}

// Each verified release into the store's tree under the layout folder; nothing to set up.
class LayoutDelivery final : public core::Delivery {
 public:
  explicit LayoutDelivery(std::expected<base::Folder, std::string> root) : root_(std::move(root)) {}

  std::string_view stopped_before_app() const override {
    return "The layout was stopped before this app.";
  }

  std::optional<std::string> unavailable() const override {
    if (!root_) return root_.error();
    return std::nullopt;
  }

  std::expected<std::optional<core::FetchedPackage>, std::string> deliver(
      core::ReleaseStore& store, const core::SignedRelease& release, core::ProgressSink& events,
      core::MonotonicClock& clock, core::Journal& journal) override {
    const core::Package& package = release.package;
    auto folder = root_->make_child(package.division);
    if (!folder) return std::unexpected(std::move(folder.error()));
    auto laid = lay_out_package(store, package, *folder, events, clock, journal);
    // The manifest last: a mirror never serves a manifest whose package is not there yet.
    if (laid) {
      laid = write_manifest(*folder, core::manifest_entry(package.division, package.target).file,
                            release.manifest);
    }
    if (!laid) return std::unexpected(std::move(laid.error()));
    journal.record(package.division + ": laid out " + package.version + " in " +
                   folder->path().text());
    return std::nullopt;
  }

 private:
  std::expected<base::Folder, std::string> root_;
};

}  // namespace

std::vector<core::AppOutcome> make_layout(std::span<const std::string> divisions,
                                          const base::Path& directory, core::ReleaseStore& store,
                                          const core::PipelineWatchers& watchers) {
  LayoutDelivery delivery(open_layout(directory, divisions));
  return core::run_pipeline(divisions, store, core::InstallPolicy{}, delivery, watchers);
}

}  // namespace morvex::host
