// Shared pieces of the HTTP client tests: a trusted test server environment and body reading.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <string>
#include <vector>

#include "core/http/client.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_pki.h"

namespace morvex::test {

// No proxy or certificate variables from the developer's shell; the test CA is the only root.
struct TrustTestCa {
  CleanNetworkEnv clean;
  ScopedEnv trust{"SSL_CERT_FILE", TestPki::shared().ca_file().string()};
};

// Time limits short enough that stall tests finish quickly, long enough for a busy machine.
inline core::ClientLimits quick_limits(
    std::chrono::milliseconds request_timeout = std::chrono::seconds(5)) {
  return core::ClientLimits{.connect_timeout = std::chrono::seconds(5),
                            .request_timeout = request_timeout};
}

inline core::HttpClient make_client(core::ClientLimits limits = quick_limits()) {
  auto client = core::HttpClient::create(limits);
  if (!client) throw std::runtime_error("client: " + client.error());
  return std::move(*client);
}

// Reads the whole body in pieces of at most chunk bytes: the bytes, or the first failure text
// together with what arrived before it.
struct BodyRead {
  std::string bytes;
  std::expected<void, std::string> outcome;
};

inline BodyRead read_body(core::HttpResponse& response, std::size_t chunk = 4096) {
  BodyRead result;
  std::vector<std::byte> buffer(chunk);
  for (;;) {
    auto count = response.read(buffer);
    if (!count) {
      result.outcome = std::unexpected(count.error());
      return result;
    }
    if (*count == 0) return result;
    result.bytes.append(reinterpret_cast<const char*>(buffer.data()), *count);
  }
}

}  // namespace morvex::test
