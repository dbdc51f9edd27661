// Where releases come from, chosen once from the source: the release server or a company mirror
// over HTTPS, or a folder holding a layout (a disk or a share). Whatever the place, a release is
// verified with the source's key and a package checked against its signed size and digest, so a
// place can make an app fail but never make a different package run. Any thread; overlapping
// calls take turns.
#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/native_file.h"
#include "base/path.h"
#include "core/install/catalog.h"
#include "core/install/journal.h"
#include "core/install/progress.h"
#include "core/install/release_tree.h"

namespace morvex::core {

inline constexpr std::string_view kReleaseExpired = "This release has expired.";

// The expiry text when the signed entry's expiry is not after `now`.
std::optional<std::string> expired_refusal(const Package& package,
                                           std::chrono::system_clock::time_point now);

class ReleaseStore {
 public:
  virtual ~ReleaseStore() = default;
  ReleaseStore(const ReleaseStore&) = delete;
  ReleaseStore& operator=(const ReleaseStore&) = delete;

  const ReleaseSource& source() const { return source_; }

  // The division's release for the source's platform: the first candidate target that has a
  // manifest, verified. One journal line either way.
  std::expected<SignedRelease, std::string> release(std::string_view division, Journal& journal);
  // The same, an expired release refused: what a preview or a list shows.
  std::expected<SignedRelease, std::string> current_release(std::string_view division,
                                                            Journal& journal);

  // The place as a log names it: the address or the folder.
  virtual std::string place() const = 0;

  // Where the package of a release is read from: its address or its path.
  virtual std::string package_location(const Package& package) const = 0;

  // Writes the package into a new file at destination, checked as it arrives, with progress. The
  // new file is its owner's only unless mode says otherwise.
  virtual std::expected<void, std::string> fetch_package(
      const Package& package, const base::Path& destination, ProgressSink& events,
      MonotonicClock& clock, Journal& journal,
      base::FileMode mode = base::FileMode::owner_only) = 0;

 protected:
  explicit ReleaseStore(ReleaseSource source) : source_(std::move(source)) {}

  // A manifest exactly as kept, with where it was read.
  struct KeptManifest {
    std::string body;
    std::string location;
  };
  // At most kManifestReadCap bytes; nothing when the tree has no such file.
  virtual std::expected<std::optional<KeptManifest>, std::string> read_manifest(
      const TreeEntry& entry) = 0;

 private:
  ReleaseSource source_;
};

// A folder when source.folder is set, else the HTTPS server at source.base_url.
std::unique_ptr<ReleaseStore> open_release_store(ReleaseSource source);

}  // namespace morvex::core
