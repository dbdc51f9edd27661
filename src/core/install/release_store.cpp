#include "core/install/release_store.h"

#include <utility>

#include "core/install/release_store_places.h"
#include "core/manifest/release.h"

namespace morvex::core {
namespace {

constexpr std::string_view kUnknownApplication = "Unknown application";
constexpr std::string_view kNotPublished =
    "A package for this platform has not been published yet.";

}  // namespace

std::unique_ptr<ReleaseStore> open_release_store(ReleaseSource source) {
  if (!source.folder.empty()) return folder_release_store(std::move(source));
  return https_release_store(std::move(source));
}

std::optional<std::string> expired_refusal(const Package& package,
                                           std::chrono::system_clock::time_point now) {
  if (package.expires && *package.expires <= now) return std::string(kReleaseExpired);
  return std::nullopt;
}

std::expected<Package, std::string> preview_package(std::string_view division,
                                                    const ReleaseSource& source) {
  auto release = open_release_store(source)->current_release(division, Journal::none());
  if (!release) return std::unexpected(std::move(release.error()));
  return std::move(release->package);
}

std::expected<SignedRelease, std::string> ReleaseStore::release(std::string_view division,
                                                                Journal& journal) {
  const auto verified = [&]() -> std::expected<SignedRelease, std::string> {
    if (!is_division(division)) return std::unexpected(std::string(kUnknownApplication));
    for (const std::string& target : candidate_targets(source_.platform_target)) {
      auto kept = read_manifest(manifest_entry(division, target));
      if (!kept) return std::unexpected(std::move(kept.error()));
      if (!*kept) continue;
      auto package = verify_release((*kept)->body, division, target, source_.public_key_base64);
      if (!package) return std::unexpected(std::move(package.error()));
      return SignedRelease{std::move(*package), std::move((*kept)->body),
                           std::move((*kept)->location)};
    }
    return std::unexpected(std::string(kNotPublished));
  };
  auto release = verified();
  if (!release) {
    journal.record(std::string(division) + ": no verified release: " + release.error());
    return release;
  }
  const Package& package = release->package;
  journal.record(std::string(division) + ": manifest " + release->manifest_location +
                 " verified: version " + package.version + ", " + std::to_string(package.bytes) +
                 " bytes, sha256 " + package.sha256);
  return release;
}

std::expected<SignedRelease, std::string> ReleaseStore::current_release(std::string_view division,
                                                                        Journal& journal) {
  auto release = this->release(division, journal);
  if (!release) return release;
  if (auto expired = expired_refusal(release->package, std::chrono::system_clock::now())) {
    journal.record(std::string(division) + ": " + *expired);
    return std::unexpected(std::move(*expired));
  }
  return release;
}

}  // namespace morvex::core
