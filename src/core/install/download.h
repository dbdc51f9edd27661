// The per-install download directory and the streamed, checked package download.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "base/native_file.h"
#include "base/path.h"
#include "core/http/client.h"
#include "core/install/download_retry.h"
#include "core/install/progress.h"
#include "core/manifest/package.h"

namespace morvex::core {

inline constexpr std::size_t kDownloadChunkBytes = 65'536;
inline constexpr std::chrono::milliseconds kProgressInterval{120};

// Owns "morvex-setup-XXXXXX" in the user's temporary folder and removes it, recursively, when
// released. A failed removal is ignored.
class DownloadDir {
 public:
  explicit DownloadDir(base::Path path);
  DownloadDir(DownloadDir&&) noexcept;
  DownloadDir& operator=(DownloadDir&&) noexcept;
  ~DownloadDir();

  const base::Path& path() const { return path_; }

 private:
  base::Path path_;
};

std::expected<DownloadDir, std::string> create_download_dir();

struct ProgressContext {
  ProgressSink& sink;
  std::string_view division;
  MonotonicClock& clock;
  MonotonicClock::time_point last_event;  // the progress clock: read and reset by the download
};

// Asks the server again for the same package, with extra request header lines (a range request).
using Refetch =
    std::function<std::expected<HttpResponse, std::string>(std::span<const std::string> headers)>;

// Streams the body into a new file at destination, checked against the signed size and digest.
// With refetch, a broken connection is followed by requests for the rest of the file: a 206 that
// continues the same file (same validator, range starting at the bytes on disk) is appended; any
// other answer starts the file, the digest and the progress count again from zero. A status
// failure or a failed check ends the download at once; when every try fails, the last try's text
// is returned. The new file is its owner's only unless `mode` says otherwise.
std::expected<void, std::string> download_package(HttpResponse response,
                                                  const base::Path& destination,
                                                  const Package& package, ProgressContext& progress,
                                                  const Refetch& refetch = {},
                                                  DownloadRetry retry = {},
                                                  base::FileMode mode = base::FileMode::owner_only);

// Copies a package file (from a folder or a share) into a new file at destination, with the same
// checks and progress as a download.
std::expected<void, std::string> copy_package(const base::Path& source,
                                              const base::Path& destination, const Package& package,
                                              ProgressContext& progress,
                                              base::FileMode mode = base::FileMode::owner_only);

// Opens the downloaded package to hold it until its setup program has ended, and checks its length
// and digest once more through that handle. Fails with the I/O failure text or the checksum text.
std::expected<base::NativeFile, std::string> hold_verified_package(const base::Path& destination,
                                                                   const Package& package);

// Reads the file from where it stands to its end and checks its length and digest.
std::expected<void, std::string> check_package_file(base::NativeFile& file, const Package& package);

}  // namespace morvex::core
