#include "check_download.h"

#include <utility>

#include "package/http/download.h"
#include "package/http/http_client.h"
#include "package/http/progress.h"

namespace morvex::release_tool {
namespace {

class DiscardProgress final : public ProgressSink {
 public:
  void emit(const Progress&) noexcept override {}
};

}  // namespace

std::expected<void, std::string> check_download(const Package& package,
                                                const ReleaseSource& source) {
  auto client = HttpClient::create(source.limits);
  if (!client) return std::unexpected(std::move(client.error()));
  auto directory = create_download_dir();
  if (!directory) return std::unexpected(std::move(directory.error()));

  auto response = client->get(package_url(source.base_url, package.division, package));
  if (!response) return std::unexpected(std::move(response.error()));
  if (auto failure = status_failure_text(*response)) return std::unexpected(std::move(*failure));

  DiscardProgress progress_sink;
  MonotonicClock& clock = MonotonicClock::steady();
  ProgressContext progress{progress_sink, package.division, clock, clock.now()};
  return download_package(std::move(*response), directory->path() / package_file_name(package),
                          package, progress);
}

}  // namespace morvex::release_tool
