#include "core/install/release_reader.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "base/file_system.h"
#include "core/install/download.h"

namespace morvex::core {

std::expected<ReleaseReader, std::string> ReleaseReader::open(const ReleaseSource& source,
                                                              Journal& journal) {
  if (!source.folder.empty()) {
    // A share that is not there must not read as "not published" for every app.
    const auto kind = base::file_kind(source.folder);
    if (!kind || *kind != base::FileKind::directory) {
      // A missing folder is worded as the C library words it, on every platform.
      const std::string why = !kind                              ? kind.error()
                              : *kind == base::FileKind::missing ? std::strerror(ENOENT)
                                                                 : "it is not a folder";
      return std::unexpected("The release folder " + source.folder.text() +
                             " cannot be read: " + why + ".");
    }
    return ReleaseReader(source, journal, std::nullopt);
  }
  auto client = HttpClient::create(source.limits);
  if (!client) return std::unexpected(std::move(client.error()));
  return ReleaseReader(source, journal, std::move(*client));
}

std::expected<SignedRelease, std::string> ReleaseReader::release(std::string_view division) {
  auto release = client_ ? fetch_signed_release(*client_, division, *source_)
                         : read_signed_release(division, *source_);
  if (!release) {
    journal_->record(std::string(division) + ": no verified release: " + release.error());
    return release;
  }
  const Package& package = release->package;
  journal_->record(std::string(division) + ": manifest " + release->manifest_location +
                   " verified: version " + package.version + ", " + std::to_string(package.bytes) +
                   " bytes, sha256 " + package.sha256);
  return release;
}

std::string ReleaseReader::package_location(const Package& package) const {
  if (client_) return package_url(source_->base_url, package.division, package);
  // With the folder /srv/tree and the division "abc", this gives /srv/tree/abc/ followed by the
  // package's file name.
  return (source_->folder / package.division / package_file_name(package)).text();
}

std::expected<void, std::string> ReleaseReader::fetch_package(const Package& package,
                                                              const base::Path& destination,
                                                              ProgressSink& events,
                                                              MonotonicClock& clock,
                                                              base::FileMode mode) {
  if (client_) return download(package, destination, events, clock, mode);
  journal_->record(package.division + ": copying " + package_location(package));
  events.emit(Progress{package.division, kPhaseDownloading, 0, package.bytes});
  ProgressContext progress{events, package.division, clock, clock.now()};
  return copy_package(base::Path(package_location(package)), destination, package, progress, mode);
}

std::expected<void, std::string> ReleaseReader::download(const Package& package,
                                                         const base::Path& destination,
                                                         ProgressSink& events,
                                                         MonotonicClock& clock,
                                                         base::FileMode mode) {
  const auto url = package_location(package);
  // No whole-request limit: a large package may take long; each wait for data is still bounded.
  auto response = client_->get(url);
  if (!response) return std::unexpected(std::move(response.error()));
  journal_->record(package.division + ": GET " + url + ": " + std::to_string(response->status()) +
                   " " + response->reason());
  if (auto failure = status_failure_text(*response)) return std::unexpected(std::move(*failure));

  events.emit(Progress{package.division, kPhaseDownloading, 0, package.bytes});
  ProgressContext progress{events, package.division, clock, clock.now()};
  const Refetch refetch = [this, &url](std::span<const std::string> headers) {
    return client_->get(url, std::nullopt, headers);
  };
  return download_package(std::move(*response), destination, package, progress, refetch,
                          source_->download_retry, mode);
}

}  // namespace morvex::core
