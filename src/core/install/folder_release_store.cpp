// The release tree in a folder: a layout on a disk or a share.
#include <cerrno>
#include <cstring>
#include <span>
#include <utility>

#include "base/file_system.h"
#include "base/native_file.h"
#include "core/install/download.h"
#include "core/install/release_store_places.h"

namespace morvex::core {
namespace {

// At most kManifestReadCap bytes of the file; nothing when there is no such file.
std::expected<std::optional<std::string>, std::string> read_manifest_file(const base::Path& path) {
  // Only a file known to be missing counts as nothing there. When the kind itself cannot be found
  // out, the open below is tried, and its error reaches the caller instead of the release reading
  // as not published.
  if (const auto kind = base::file_kind(path); kind && *kind == base::FileKind::missing) {
    return std::nullopt;
  }
  auto file = base::NativeFile::open_to_read(path);
  if (!file) return std::unexpected("cannot read " + path.text() + ": " + file.error());
  return read_manifest_bytes(
      [&](std::span<std::byte> buffer) -> std::expected<std::size_t, std::string> {
        const auto count = file->read(buffer);
        if (!count) return std::unexpected("cannot read " + path.text());
        return *count;
      });
}

class FolderReleaseStore final : public ReleaseStore {
 public:
  explicit FolderReleaseStore(ReleaseSource source) : ReleaseStore(std::move(source)) {}

  std::string place() const override { return source().folder.text(); }

  // The same text goes into the journal and, in fetch_package, serves as the path to copy from, so
  // both name one file.
  std::string package_location(const Package& package) const override {
    return package_entry(package).path_under(source().folder).text();
  }

  std::expected<void, std::string> fetch_package(const Package& package,
                                                 const base::Path& destination,
                                                 ProgressSink& events, MonotonicClock& clock,
                                                 Journal& journal, base::FileMode mode) override {
    const auto location = package_location(package);
    journal.record(package.division + ": copying " + location);
    // Zero of package.bytes goes out before the copy starts, so a sink learns of the download
    // phase even while a slow share is still answering.
    events.emit(Progress{package.division, kPhaseDownloading, 0, package.bytes});
    ProgressContext progress{events, package.division, clock, clock.now()};
    return copy_package(base::Path(location), destination, package, progress, mode);
  }

 private:
  // A share that is not there must not read as "not published" for every app.
  std::expected<void, std::string> check_folder() const {
    const base::Path& folder = source().folder;
    // Asked anew for each manifest, so a share lost between two apps is noticed at the second.
    const auto kind = base::file_kind(folder);
    if (kind && *kind == base::FileKind::directory) return {};
    // A missing folder is worded as the C library words it, on every platform.
    const std::string why = !kind                              ? kind.error()
                            : *kind == base::FileKind::missing ? std::strerror(ENOENT)
                                                               : "it is not a folder";
    return std::unexpected("The release folder " + folder.text() + " cannot be read: " + why + ".");
  }

  // The result has three states: an error when the folder or the file cannot be read, nothing when
  // the folder is there but the file is not, and otherwise the manifest with the path it came
  // from. The folder is checked first, since a missing folder makes the file missing too.
  std::expected<std::optional<KeptManifest>, std::string> read_manifest(
      const TreeEntry& entry) override {
    if (auto readable = check_folder(); !readable) return std::unexpected(readable.error());
    auto path = entry.path_under(source().folder);
    auto body = read_manifest_file(path);
    if (!body) return std::unexpected(std::move(body.error()));
    if (!*body) return std::nullopt;
    return KeptManifest{std::move(**body), path.text()};
  }
};

}  // namespace

std::unique_ptr<ReleaseStore> folder_release_store(ReleaseSource source) {
  return std::make_unique<FolderReleaseStore>(std::move(source));
}

}  // namespace morvex::core
