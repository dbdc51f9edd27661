#include "host/deploy/layout.h"

#include <span>

#include "base/folder.h"
#include "core/install/download.h"
#include "core/manifest/semver.h"

namespace morvex::host {
namespace {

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
  const auto partial = base::Folder::partial_name(name);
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

constexpr std::string_view kNewerLaidOut = "A newer version is already laid out.";
constexpr std::string_view kLaterExpiryLaidOut =
    "The release laid out is signed to expire later than the one offered.";

// Whether the release laid out before is to be kept: it verifies, and the one offered is older or
// expires sooner (a source replaying an older signature).
std::optional<std::string_view> keeps_laid_out(const core::Package& offered,
                                               const core::Package& laid_out) {
  const auto offered_version = core::parse_semver(offered.version);
  const auto laid_out_version = core::parse_semver(laid_out.version);
  if (offered_version && laid_out_version) {
    const auto order = core::precedence(*offered_version, *laid_out_version);
    if (order < 0) return kNewerLaidOut;
    if (order > 0) return std::nullopt;
  }
  if (laid_out.expires && (!offered.expires || *offered.expires < *laid_out.expires)) {
    return kLaterExpiryLaidOut;
  }
  return std::nullopt;
}

// Each verified release into the store's tree under the layout folder; nothing to set up. A
// release laid out before is replaced only by one not older and not expiring sooner.
class LayoutDelivery final : public core::Delivery {
 public:
  LayoutDelivery(std::expected<base::Folder, std::string> root,
                 std::unique_ptr<core::ReleaseStore> laid_out)
      : root_(std::move(root)), laid_out_(std::move(laid_out)) {}

  std::string_view stopped_before_app() const override {
    return "The layout was stopped before this app.";
  }

  std::optional<std::string> unavailable() const override {
    if (!root_) return root_.error();
    return std::nullopt;
  }

  std::optional<core::Refusal> refusal(const core::SignedRelease& offered) override {
    // A layout that is missing, damaged or of another key is simply replaced.
    const auto before = laid_out_->release(offered.package.division, core::Journal::none());
    if (!before) return std::nullopt;
    if (const auto kept = keeps_laid_out(offered.package, before->package)) {
      return core::Refusal{core::Outcome::downgrade_refused, std::string(*kept)};
    }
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
      laid = folder->write_whole(core::manifest_entry(package.division, package.target).file,
                                 release.manifest, base::FileMode::from_umask);
    }
    if (!laid) return std::unexpected(std::move(laid.error()));
    journal.record(package.division + ": laid out " + package.version + " in " +
                   folder->path().text());
    return std::nullopt;
  }

 private:
  std::expected<base::Folder, std::string> root_;
  std::unique_ptr<core::ReleaseStore> laid_out_;
};

}  // namespace

std::vector<core::AppOutcome> make_layout(std::span<const std::string> divisions,
                                          const base::Path& directory, core::ReleaseStore& store,
                                          const core::PipelineWatchers& watchers) {
  core::ReleaseSource laid_out = store.source();
  laid_out.folder = directory;
  LayoutDelivery delivery(open_layout(directory, divisions),
                          core::open_release_store(std::move(laid_out)));
  return core::run_pipeline(divisions, store, core::InstallPolicy{}, delivery, watchers);
}

}  // namespace morvex::host
