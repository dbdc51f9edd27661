/*
 * Fetches one package over a new HTTP client and hands the response to the installer's download
 * step, passing on the first failure text it meets.
 */
#include "tools/morvex-release/check_download.h"

#include <utility>

#include "core/http/client.h"
#include "core/install/download.h"
#include "core/install/progress.h"

namespace morvex::release_tool {
namespace {

// The download step reports to a sink; here nobody watches, so the reports are dropped.
class DiscardProgress final : public core::ProgressSink {
 public:
  void emit(const core::Progress&) noexcept override {}
};

}  // namespace

std::expected<void, std::string> check_download(const core::Package& package,
                                                const core::ReleaseSource& source) {
  auto client = core::HttpClient::create(source.limits);
  if (!client) return std::unexpected(std::move(client.error()));
  // Kept in a local until the function returns, so the folder outlasts the download that writes
  // into it.
  auto directory = core::create_download_dir();
  if (!directory) return std::unexpected(std::move(directory.error()));

  auto response = client->get(core::package_url(source.base_url, package.division, package));
  if (!response) return std::unexpected(std::move(response.error()));
  // The status is tested before the body is used, so an error page is reported as such and not as
  // a bad package.
  if (auto failure = core::status_failure_text(*response))
    return std::unexpected(std::move(*failure));

  DiscardProgress progress_sink;
  core::MonotonicClock& clock = core::MonotonicClock::steady();
  core::ProgressContext progress{progress_sink, package.division, clock, clock.now()};
  return core::download_package(std::move(*response),
                                directory->path() / core::package_file_name(package), package,
                                progress);
}

}  // namespace morvex::release_tool
