// morvex-download-bench URL BYTES SHA256
//
// Fetches one package and streams it through download_package into a fresh download directory,
// as the install worker does, without running it. Prints the peak resident memory of this process
// so that run.sh can compare package sizes. The directory is removed before exit.
#include <sys/resource.h>

#include <charconv>
#include <cstdint>
#include <iostream>
#include <string>
#include <string_view>

#include "core/http/client.h"
#include "core/install/download.h"
#include "core/install/progress.h"
#include "core/manifest/package.h"

namespace {

class CountingSink final : public morvex::core::ProgressSink {
 public:
  void emit(const morvex::core::Progress&) noexcept override { ++events; }
  std::uint64_t events = 0;
};

int fail(std::string_view message) {
  std::cerr << "morvex-download-bench: " << message << '\n';
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return fail("usage: morvex-download-bench URL BYTES SHA256");
  const std::string_view url = argv[1];
  const std::string_view bytes_text = argv[2];
  morvex::core::Package package{"bench", "bench", "1.0.0", 0, argv[3]};
  const auto parsed =
      std::from_chars(bytes_text.data(), bytes_text.data() + bytes_text.size(), package.bytes);
  if (parsed.ec != std::errc{} || parsed.ptr != bytes_text.data() + bytes_text.size()) {
    return fail("BYTES must be a decimal number");
  }

  auto client = morvex::core::HttpClient::create();
  if (!client) return fail(client.error());
  auto directory = morvex::core::create_download_dir();
  if (!directory) return fail(directory.error());
  auto response = client->get(url);
  if (!response) return fail(response.error());
  if (auto failure = morvex::core::status_failure_text(*response)) return fail(*failure);

  CountingSink sink;
  auto& clock = morvex::core::MonotonicClock::steady();
  morvex::core::ProgressContext progress{sink, "bench", clock, clock.now()};
  auto downloaded = morvex::core::download_package(
      std::move(*response), directory->path() / "package", package, progress);
  if (!downloaded) return fail(downloaded.error());

  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  std::cout << "peak_rss_kib=" << usage.ru_maxrss << " events=" << sink.events << '\n';
  return 0;
}
