#include "core/install/install.h"

#include <utility>

#include "core/http/client.h"
#include "core/install/download.h"
#include "core/install/setup_run.h"

namespace morvex::core {
namespace {

constexpr std::string_view kReleaseChanged =
    "This release changed. Refresh the package list before installing.";

}  // namespace

std::expected<void, std::string> install_release(ProgressSink& events, std::string_view division,
                                                 std::string_view sha256,
                                                 const ReleaseSource& source,
                                                 MonotonicClock& clock) {
  auto client = HttpClient::create(source.limits);
  if (!client) return std::unexpected(std::move(client.error()));

  auto package = fetch_release(*client, division, source);
  if (!package) return std::unexpected(std::move(package.error()));
  // Byte for byte: the page must install exactly the release it showed.
  if (package->sha256 != sha256) return std::unexpected(std::string(kReleaseChanged));

  // Outlives everything that uses the file: the directory goes on every return from here on,
  // and after a setup run only once the setup program has ended.
  auto directory = create_download_dir();
  if (!directory) return std::unexpected(std::move(directory.error()));
  const auto file_name = package_file_name(*package);
  const auto destination = directory->path() / file_name;
  const auto url = package_url(source.base_url, division, *package);

  // No whole-request limit: a large package may take long; each wait for data is still bounded.
  auto response = client->get(url);
  if (!response) return std::unexpected(std::move(response.error()));
  if (auto failure = status_failure_text(*response)) return std::unexpected(std::move(*failure));

  const std::uint64_t total = package->bytes;
  events.emit(Progress{std::string(division), kPhaseDownloading, 0, total});
  ProgressContext progress{events, division, clock, clock.now()};
  const Refetch refetch = [&](std::span<const std::string> headers) {
    return client->get(url, std::nullopt, headers);
  };
  auto downloaded = download_package(std::move(*response), destination, *package, progress, refetch,
                                     source.download_retry);
  if (!downloaded) return downloaded;
  // Goes before the directory, once the setup program has ended.
  auto held = hold_verified_package(destination, *package);
  if (!held) return std::unexpected(std::move(held.error()));

  events.emit(Progress{std::string(division), kPhaseInstalling, total, total});
  return run_setup(destination, *held);
}

}  // namespace morvex::core
