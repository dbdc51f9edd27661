// The HTTPS client behind every request to the release server: HTTPS only, HTTP/1.1, no redirects,
// fixed headers, time limits, trusted roots from the system or SSL_CERT_FILE / SSL_CERT_DIR,
// proxies from the environment or else from the user's system settings. Failures carry the exact
// texts shown to the user.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace morvex::core {

inline constexpr std::chrono::milliseconds kConnectTimeout{10'000};
inline constexpr std::chrono::milliseconds kRequestTimeout{900'000};
inline constexpr std::chrono::milliseconds kManifestTimeout{15'000};
inline constexpr std::string_view kUserAgent = "Morvex-Installer/1";

struct ClientLimits {
  std::chrono::milliseconds connect_timeout = kConnectTimeout;
  // Wait for the response head, and each wait for more body data.
  std::chrono::milliseconds request_timeout = kRequestTimeout;
};

class HttpResponse {
 public:
  struct State;
  explicit HttpResponse(std::unique_ptr<State> state);
  HttpResponse(HttpResponse&&) noexcept;
  HttpResponse& operator=(HttpResponse&&) noexcept;
  ~HttpResponse();

  int status() const;
  // The server's own phrase when it differs from the standard one, else the standard phrase.
  const std::string& reason() const;
  const std::string& url() const;
  // The first response header field of that name (any case), without surrounding blanks.
  std::optional<std::string> header(std::string_view name) const;

  // Reads body bytes into buffer: the count read, 0 at the end of the body, or the failure text.
  // Waits at most the client's request timeout for data (and never past the whole-request limit).
  // A failure repeats on every later read. An empty buffer reads nothing and returns 0.
  std::expected<std::size_t, std::string> read(std::span<std::byte> buffer);
  // After a failed read: whether the connection broke or went quiet (a later request may succeed),
  // rather than the body being malformed.
  bool connection_broken() const;

 private:
  std::unique_ptr<State> state_;
};

// "HTTP status client error (...)" / "HTTP status server error (...)" for 400-599, else nothing.
std::optional<std::string> status_failure_text(const HttpResponse& response);

// Keeps its connections alive for reuse by later requests and closes them when it and the last of
// its responses are gone. A client and its responses are used from one thread at a time.
class HttpClient {
 public:
  struct State;
  // Fails with "builder error" when the client cannot be built (e.g. no usable root certificate).
  static std::expected<HttpClient, std::string> create(ClientLimits limits = {});
  HttpClient(HttpClient&&) noexcept;
  HttpClient& operator=(HttpClient&&) noexcept;
  ~HttpClient();

  // Sends GET and waits for the response head. whole_request_limit bounds everything from the
  // start of connecting until the body has been read. Fails with
  // "error sending request for url (<address>)". extra_headers are whole "Name: value" lines.
  std::expected<HttpResponse, std::string> get(
      std::string_view url, std::optional<std::chrono::milliseconds> whole_request_limit = {},
      std::span<const std::string> extra_headers = {});

 private:
  explicit HttpClient(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace morvex::core
