// The test server and proxy themselves, checked with the curl command-line tool as an independent
// client, so that failures in the client tests can be trusted to be the client's.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/connect_proxy.h"
#include "tests/support/https_test_server.h"
#include "tests/support/scoped_env.h"

namespace morvex::test {
namespace {

// Drives the HTTPS test server and the CONNECT proxy with the curl program and compares what curl
// saw with what the server and proxy recorded. Each test starts its own server on the loopback
// address, adds routes with scripted replies, and then runs curl to completion through one helper
// that fixes the protocol, the time limit and the trusted authority. Replies range from plain
// texts to generated chunked bodies, deliberate misbehaviour and handlers that block. Curl's exit
// status serves as the verdict where a transfer is meant to break.
ProcessResult curl_cli(const std::vector<std::string>& arguments,
                       const std::vector<EnvChange>& env = {}) {
  std::vector<std::string> argv = {
      "curl",       "--silent", "--show-error", "--http1.1",
      "--max-time", "5",        "--cacert",     TestPki::shared().ca_file().string()};
  // Caller arguments come last, and curl lets the last `--max-time` win, so a test can shorten the
  // 5 second limit.
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return run_process(argv, env);
}

TEST(TestServer, ServesScriptedStatusReasonHeadersAndBody) {
  HttpsTestServer server;
  server.route("/hello", Reply{.status = 418,
                               .reason = "Short And Stout",
                               .headers = {{"X-Test", "yes"}},
                               .body = BodySource::text("hello")});
  // `--include` puts the response head on standard output before the body. Curl exits with 0
  // despite the 418, because it treats an HTTP error status as a failure only when asked to.
  const ProcessResult result = curl_cli({"--include", server.url("/hello")});
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_NE(result.out.find("HTTP/1.1 418 Short And Stout\r\n"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("X-Test: yes\r\n"), std::string::npos);
  EXPECT_TRUE(result.out.ends_with("\r\n\r\nhello"));

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/hello");
  EXPECT_EQ(requests[0].alpn_selected, "http/1.1");
  EXPECT_EQ(requests[0].header("user-agent").value_or("").substr(0, 5), "curl/");
}

TEST(TestServer, UnroutedTargetsAreNotFound) {
  HttpsTestServer server;
  // The body is thrown away so that standard output holds the status code alone.
  const ProcessResult result =
      curl_cli({"--output", "/dev/null", "--write-out", "%{http_code}", server.url("/nothing")});
  EXPECT_EQ(result.out, "404");
}

TEST(TestServer, ChunkedGeneratedBodyArrivesWhole) {
  HttpsTestServer server;
  // 100,000 bytes in chunks of 7000 make 14 full chunks and a last one of 2000. Each letter
  // depends on its absolute offset, so the content is the same however the server splits its calls
  // to the generator.
  server.route("/big", Reply{.body = BodySource::generated(
                                 100'000,
                                 [](std::uint64_t offset, std::span<char> out) {
                                   for (std::size_t i = 0; i < out.size(); ++i) {
                                     out[i] = static_cast<char>('a' + (offset + i) % 26);
                                   }
                                 }),
                             .framing = Framing::chunked,
                             .chunk_size = 7000});
  const ProcessResult result = curl_cli({server.url("/big")});
  ASSERT_EQ(result.out.size(), 100'000u) << result.err;
  // 99,999 % 26 is 3, so the last byte must be 'd'; a lost or shifted piece would change it.
  EXPECT_EQ(result.out[99'999], static_cast<char>('a' + 99'999 % 26));
}

TEST(TestServer, MisbehaviourIsVisibleToAClient) {
  HttpsTestServer server;
  // Three bytes are sent where ten were announced; the next route breaks off after two of its six
  // bytes. Curl reports both as 18.
  server.route("/short", Reply{.body = BodySource::text("abc"), .declared_length = 10});
  server.route("/drop",
               Reply{.body = BodySource::text("abcdef"), .cut = Cut::drop, .cut_after = 2});
  server.route("/stall", Reply{.stall_before_head = true});

  EXPECT_EQ(curl_cli({server.url("/short")}).exit_status, 18);  // partial file
  EXPECT_EQ(curl_cli({server.url("/drop")}).exit_status, 18);
  EXPECT_EQ(curl_cli({"--max-time", "1", server.url("/stall")}).exit_status, 28);  // time-out
}

TEST(TestServer, InFlightRequestsAreCounted) {
  HttpsTestServer server;
  // Each handler holds its reply until two requests are in flight. A server that handled them one
  // after the other would give "alone", and because both say "met", the order of completion does
  // not matter.
  server.route("/gate", [&](const RecordedRequest&) {
    return Reply::text(200,
                       server.wait_for_in_flight(2, std::chrono::seconds(5)) ? "met" : "alone");
  });
  // Two transfers in parallel from one curl process.
  const ProcessResult result =
      curl_cli({"--parallel", "--parallel-immediate", server.url("/gate"), server.url("/gate")});
  EXPECT_EQ(result.out, "metmet") << result.err;
  EXPECT_EQ(server.max_in_flight(), 2u);
}

TEST(TestServer, ProxyTunnelsAndRecordsConnect) {
  HttpsTestServer server;
  ConnectProxy proxy;
  server.route("/via", Reply::text(200, "tunnelled"));
  const ProcessResult result = curl_cli({"--proxy", proxy.url(), server.url("/via")});
  EXPECT_EQ(result.out, "tunnelled") << result.err;
  // The recorded entry is the host and port curl asked the proxy to reach, which must be the
  // server's own.
  EXPECT_EQ(proxy.tunnels(),
            std::vector<std::string>{"127.0.0.1:" + std::to_string(server.port())});
}

}  // namespace
}  // namespace morvex::test
