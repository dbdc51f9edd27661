// The release tree on the release server or a company mirror, read over HTTPS.
#include <mutex>
#include <optional>
#include <span>
#include <utility>

#include "core/http/client.h"
#include "core/install/download.h"
#include "core/install/release_store_places.h"

namespace morvex::core {
namespace {

class HttpsReleaseStore final : public ReleaseStore {
 public:
  explicit HttpsReleaseStore(ReleaseSource source) : ReleaseStore(std::move(source)) {}

  std::string place() const override { return source().base_url; }

  std::string package_location(const Package& package) const override {
    return package_entry(package).url_under(source().base_url);
  }

  std::expected<void, std::string> fetch_package(const Package& package,
                                                 const base::Path& destination,
                                                 ProgressSink& events, MonotonicClock& clock,
                                                 Journal& journal, base::FileMode mode) override {
    const std::lock_guard lock(mutex_);
    auto client = this->client();
    if (!client) return std::unexpected(std::move(client.error()));
    const auto url = package_location(package);
    // No whole-request limit: a large package may take long; each wait for data is still bounded.
    auto response = (*client)->get(url);
    if (!response) return std::unexpected(std::move(response.error()));
    journal.record(package.division + ": GET " + url + ": " + std::to_string(response->status()) +
                   " " + response->reason());
    if (auto failure = status_failure_text(*response)) return std::unexpected(std::move(*failure));

    events.emit(Progress{package.division, kPhaseDownloading, 0, package.bytes});
    ProgressContext progress{events, package.division, clock, clock.now()};
    const Refetch refetch = [client = *client, &url](std::span<const std::string> headers) {
      return client->get(url, std::nullopt, headers);
    };
    return download_package(std::move(*response), destination, package, progress, refetch,
                            source().download_retry, mode);
  }

 private:
  // Made at the first request and kept, so that later requests reuse its connections. Callers
  // hold mutex_ while they use it and its responses: one client serves one request at a time.
  std::expected<HttpClient*, std::string> client() {
    if (!client_) {
      auto made = HttpClient::create(source().limits);
      if (!made) return std::unexpected(std::move(made.error()));
      client_ = std::move(*made);
    }
    return &*client_;
  }

  std::expected<std::optional<KeptManifest>, std::string> read_manifest(
      const TreeEntry& entry) override {
    const std::lock_guard lock(mutex_);
    auto client = this->client();
    if (!client) return std::unexpected(std::move(client.error()));
    auto url = entry.url_under(source().base_url);
    auto response = (*client)->get(url, source().manifest_timeout);
    if (!response) return std::unexpected(std::move(response.error()));
    if (response->status() == 404) return std::nullopt;
    if (auto failure = status_failure_text(*response)) return std::unexpected(std::move(*failure));
    auto body =
        read_manifest_bytes([&](std::span<std::byte> buffer) { return response->read(buffer); });
    if (!body) return std::unexpected(std::move(body.error()));
    return KeptManifest{std::move(*body), std::move(url)};
  }

  std::mutex mutex_;
  std::optional<HttpClient> client_;
};

}  // namespace

std::unique_ptr<ReleaseStore> https_release_store(ReleaseSource source) {
  return std::make_unique<HttpsReleaseStore>(std::move(source));
}

}  // namespace morvex::core
