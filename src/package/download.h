// The per-install download directory and the streamed, checked package download.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "held_package.h"
#include "http_client.h"
#include "package.h"
#include "progress.h"

namespace morvex {

inline constexpr std::size_t DOWNLOAD_CHUNK_BYTES = 65'536;
inline constexpr std::chrono::milliseconds PROGRESS_INTERVAL{120};

// Owns "morvex-setup-XXXXXX" in the user's temporary folder and removes it, recursively, when
// released. A failed removal is ignored.
class DownloadDir {
 public:
  explicit DownloadDir(std::filesystem::path path);
  DownloadDir(DownloadDir&&) noexcept;
  DownloadDir& operator=(DownloadDir&&) noexcept;
  ~DownloadDir();

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

std::expected<DownloadDir, std::string> create_download_dir();

struct ProgressContext {
  ProgressSink& sink;
  std::string_view division;
  MonotonicClock& clock;
  MonotonicClock::time_point last_event;  // the progress clock: read and reset by the download
};

std::expected<void, std::string> download_package(HttpResponse response,
                                                  const std::filesystem::path& destination,
                                                  const Package& package,
                                                  ProgressContext& progress);

// Opens the downloaded package to hold it until its setup program has ended, and checks its length
// and digest once more through that handle. Fails with the I/O failure text or the checksum text.
std::expected<HeldPackage, std::string> hold_verified_package(
    const std::filesystem::path& destination, const Package& package);

}  // namespace morvex
