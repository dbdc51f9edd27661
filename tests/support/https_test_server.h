// An HTTPS/1.1 server on 127.0.0.1 for tests: real TLS with a certificate from TestPki, a thread
// per connection, keep-alive, and replies scripted per request target (see scripted_reply.h).
//
//   HttpsTestServer server;
//   server.route("/desktop/robotics/manifest-linux-x64.json", Reply::text(200, manifest));
//   server.route("/slow", [](const RecordedRequest&) { return Reply{.stall_before_head = true}; });
//   auto url = server.url("/slow");  // "https://127.0.0.1:<port>/slow"
//
// Clients trust the server through SSL_CERT_FILE=TestPki::shared().ca_file(). Unrouted targets
// get 404. The destructor drops every connection, stalled ones included, and joins its threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/scripted_reply.h"
#include "tests/support/test_pki.h"

namespace morvex::test {

struct RecordedRequest {
  std::string method;
  std::string target;  // path and query, as sent
  std::string version;
  std::vector<Header> headers;
  std::uint64_t connection = 0;           // 1 for the first accepted connection, and so on
  std::vector<std::string> alpn_offered;  // protocols the client offered in its TLS handshake
  std::string alpn_selected;              // the protocol agreed on, empty when none

  // The first header of that name, compared without regard to case.
  std::optional<std::string> header(std::string_view name) const;
};

using Handler = std::function<Reply(const RecordedRequest&)>;

class HttpsTestServer {
 public:
  struct Options {
    TestPki* issuer = nullptr;  // nullptr: TestPki::shared()
    std::vector<std::string> certificate_names = {"127.0.0.1", "localhost"};
  };

  HttpsTestServer();
  explicit HttpsTestServer(Options options);
  HttpsTestServer(const HttpsTestServer&) = delete;
  HttpsTestServer& operator=(const HttpsTestServer&) = delete;
  ~HttpsTestServer();

  std::uint16_t port() const;
  // "https://127.0.0.1:<port>" followed by path.
  std::string url(std::string_view path = "") const;

  // Answers every request for exactly this target. A later route replaces an earlier one.
  void route(std::string target, Reply reply);
  void route(std::string target, Handler handler);
  // Answers targets without a route; the default answers 404.
  void fallback(Handler handler);

  // Every request received so far, in arrival order.
  std::vector<RecordedRequest> requests() const;
  // TCP connections accepted so far, whether or not a TLS handshake followed.
  std::uint64_t connections() const;
  // Accepted connections that have not ended yet, idle kept-alive ones included.
  std::uint64_t open_connections() const;
  // Body bytes that the kernel has accepted from the server so far, over all replies.
  std::uint64_t body_bytes_sent() const;
  // The most requests that were being answered at the same moment.
  std::size_t max_in_flight() const;
  // For handlers: waits until at least count requests have been in flight at the same moment (the
  // caller's own included), so that handlers can prove requests overlap. False when the timeout
  // passed first.
  bool wait_for_in_flight(std::size_t count, std::chrono::milliseconds timeout) const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace morvex::test
