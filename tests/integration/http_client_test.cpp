// The HTTP client against the loopback HTTPS test server: what it sends, what it makes of
// statuses and bodies, and how each way of failing is reported.
#include "core/http/client.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "tests/integration/http_test_helpers.h"
#include "tests/support/https_test_server.h"
#include "tests/support/test_socket.h"

namespace morvex::test {
namespace {

using namespace std::chrono_literals;

// Tests register their routes first, then make a client and compare its results with what the
// server recorded. A client needs the test CA, which the trust member provides before the test
// body runs.
class HttpClientTest : public ::testing::Test {
 protected:
  TrustTestCa trust;
  HttpsTestServer server;
};

TEST_F(HttpClientTest, SendsFixedHeadersOverHttp11Only) {
  server.route("/m", Reply::text(200, "body"));
  core::HttpClient client = make_client();
  auto response = client.get(server.url("/m"));
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->status(), 200);
  EXPECT_EQ(response->reason(), "OK");
  EXPECT_EQ(response->url(), server.url("/m"));
  EXPECT_EQ(read_body(*response).bytes, "body");

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const RecordedRequest& request = requests[0];
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.version, "HTTP/1.1");
  EXPECT_EQ(request.header("User-Agent"), "Morvex-Installer/1");
  EXPECT_EQ(request.header("Accept"), "*/*");
  // With neither of these headers the client offers no compressed encoding, so it does not invite
  // a body that differs from the plain bytes.
  EXPECT_EQ(request.header("Accept-Encoding"), std::nullopt);
  EXPECT_EQ(request.header("TE"), std::nullopt);
  // Only one protocol is offered in the TLS handshake, so a server that also speaks HTTP/2 could
  // not choose it.
  EXPECT_EQ(request.alpn_offered, std::vector<std::string>{"http/1.1"});
  EXPECT_EQ(request.alpn_selected, "http/1.1");
}

TEST_F(HttpClientTest, OtherSchemesFailBeforeAnyConnection) {
  std::uint16_t port = 0;
  // The listener stays open for the whole test, so a connection attempt would succeed and wait in
  // its queue, where the poll at the end would find it.
  const base::UniqueFd listener = listen_on_loopback(port);
  const std::string authority = "127.0.0.1:" + std::to_string(port);
  core::HttpClient client = make_client();
  const std::vector<std::string> urls = {"http://" + authority + "/m", "ftp://" + authority + "/m",
                                         "file:///etc/hostname", authority + "/m"};
  for (const std::string& url : urls) {
    const auto response = client.get(url);
    ASSERT_FALSE(response) << url;
    EXPECT_EQ(response.error(), "error sending request for url (" + url + ")");
  }
  // A listening socket becomes readable when a connection is waiting. The zero time-out makes poll
  // return at once, and 0 means that nothing came.
  pollfd pending{listener.get(), POLLIN, 0};
  EXPECT_EQ(::poll(&pending, 1, 0), 0) << "a connection reached the plain listener";
}

TEST_F(HttpClientTest, RedirectComesBackWithItsBodyAndIsNotFollowed) {
  server.route("/old", Reply::redirect(301, server.url("/new"), "<html>moved</html>"));
  // This route works, so a client that followed the redirect would return status 200 and leave a
  // second request on the server.
  server.route("/new", Reply::text(200, "followed"));
  core::HttpClient client = make_client();
  auto response = client.get(server.url("/old"));
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->status(), 301);
  EXPECT_EQ(response->reason(), "Moved Permanently");
  EXPECT_EQ(core::status_failure_text(*response), std::nullopt);
  EXPECT_EQ(read_body(*response).bytes, "<html>moved</html>");
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(HttpClientTest, ReasonPhraseAndStatusFailureText) {
  // An empty sent_reason stands for a status line without a phrase. The client then supplies the
  // standard phrase if the status has one; 599 has none, so its reason stays empty and the failure
  // text shows the bare number.
  struct Case {
    int status;
    std::optional<std::string> sent_reason;
    std::string reason;
    std::optional<std::string> failure;  // with <url> for the address
  };
  // Failure text exists for 400 to 599 only, and 399 and 600 pin both edges. In the 502 case the
  // cut-off sequence e2 82, the overlong c0 af and the surrogate ed a0 80 are escaped byte by
  // byte, while the valid four-byte sequence at the end is kept.
  const std::vector<Case> cases = {
      {200, "OK", "OK", std::nullopt},
      {204, "", "No Content", std::nullopt},
      {404, "Not Found", "Not Found", "HTTP status client error (404 Not Found) for url (<url>)"},
      {403, "Forbidden", "Forbidden", "HTTP status client error (403 Forbidden) for url (<url>)"},
      {403, "Go Away", "Go Away", "HTTP status client error (403 Go Away) for url (<url>)"},
      {503, "", "Service Unavailable",
       "HTTP status server error (503 Service Unavailable) for url (<url>)"},
      {500, "Kaputt \x01\xe9", "Kaputt \\x01\\xe9",
       "HTTP status server error (500 Kaputt \\x01\\xe9) for url (<url>)"},
      {500, "Del\x7f", "Del\\x7f", "HTTP status server error (500 Del\\x7f) for url (<url>)"},
      // Valid UTF-8 is kept; C1 controls and broken or overlong sequences are escaped.
      {503, "Dienst nicht verf\xc3\xbcgbar \xe2\x82\xac",
       "Dienst nicht verf\xc3\xbcgbar \xe2\x82\xac",
       "HTTP status server error (503 Dienst nicht verf\xc3\xbcgbar \xe2\x82\xac) for url (<url>)"},
      {502, "\xc2\x85\xe2\x82 \xc0\xaf \xed\xa0\x80 \xf0\x9f\x9a\x80",
       "\\xc2\\x85\\xe2\\x82 \\xc0\\xaf \\xed\\xa0\\x80 \xf0\x9f\x9a\x80",
       "HTTP status server error (502 \\xc2\\x85\\xe2\\x82 \\xc0\\xaf \\xed\\xa0\\x80 "
       "\xf0\x9f\x9a\x80) for url (<url>)"},
      {599, "", "", "HTTP status server error (599) for url (<url>)"},
      {400, "", "Bad Request", "HTTP status client error (400 Bad Request) for url (<url>)"},
      {399, "Odd", "Odd", std::nullopt},
      {600, "", "", std::nullopt},
  };
  core::HttpClient client = make_client();
  for (const Case& c : cases) {
    // The length of the phrase keeps cases with the same status apart: "Forbidden" gives
    // /status/403/9 and "Go Away" gives /status/403/7.
    const std::string target = "/status/" + std::to_string(c.status) + "/" +
                               std::to_string(c.sent_reason ? c.sent_reason->size() : 0);
    server.route(target, Reply{.status = c.status, .reason = c.sent_reason});
    auto response = client.get(server.url(target));
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(response->status(), c.status);
    EXPECT_EQ(response->reason(), c.reason) << c.status;
    std::optional<std::string> expected = c.failure;
    // The 5 is the length of "<url>". Every failure text in the table contains that placeholder,
    // so find cannot miss.
    if (expected) expected->replace(expected->find("<url>"), 5, server.url(target));
    EXPECT_EQ(core::status_failure_text(*response), expected);
  }
}

TEST_F(HttpClientTest, ReadsLargeBodiesIncrementallyInEveryFraming) {
  // This is 3,145,745 bytes, a multiple of neither the 1000-byte reads nor the 10,000-byte chunks,
  // so the last piece is a partial one.
  constexpr std::uint64_t kSize = 3 * 1024 * 1024 + 17;
  // Each byte depends only on its offset in the body, so the server can generate any piece on its
  // own and the test can build the whole for comparison. Offset 2 gives 262 % 251 = 11. The values
  // repeat every 251 bytes, so most lost or shifted pieces show up as wrong bytes.
  const auto pattern = [](std::uint64_t offset, std::span<char> out) {
    for (std::size_t i = 0; i < out.size(); ++i)
      out[i] = static_cast<char>((offset + i) * 131 % 251);
  };
  server.route("/length", Reply{.body = BodySource::generated(kSize, pattern)});
  server.route("/chunked", Reply{.body = BodySource::generated(kSize, pattern),
                                 .framing = Framing::chunked,
                                 .chunk_size = 10'000});
  server.route("/until-close", Reply{.body = BodySource::generated(kSize, pattern),
                                     .framing = Framing::until_close});
  std::string expected(kSize, '\0');
  pattern(0, expected);
  core::HttpClient client = make_client();
  for (const std::string target : {"/length", "/chunked", "/until-close"}) {
    auto response = client.get(server.url(target));
    ASSERT_TRUE(response) << response.error();
    // An odd buffer size, so that pieces never line up with what the server wrote.
    const BodyRead body = read_body(*response, 1000);
    EXPECT_TRUE(body.outcome) << target << ": " << body.outcome.error();
    EXPECT_TRUE(body.bytes == expected) << target << ": " << body.bytes.size() << " bytes";
    // Reading into an empty buffer after the end gives 0 and no error.
    EXPECT_EQ(response->read(std::span<std::byte>()), 0u);
  }
}

// Whether the final head comes in the same write or only after a pause, once the client has
// taken in the interim one.
TEST_F(HttpClientTest, InterimResponsesAreSkipped) {
  server.route("/together", Reply{.raw = "HTTP/1.1 100 Continue\r\n\r\n"
                                         "HTTP/1.1 200 Fine\r\nContent-Length: 2\r\n\r\nok"});
  // Here the interim head goes out alone and the final one follows 300 ms later, so get() has to
  // keep waiting after it has seen a complete head.
  server.route("/apart", Reply{.reason = "Fine",
                               .body = BodySource::text("ok"),
                               .interim = "HTTP/1.1 100 Continue\r\n\r\n",
                               .delay = 300ms});
  core::HttpClient client = make_client();
  for (const std::string target : {"/together", "/apart"}) {
    auto response = client.get(server.url(target));
    ASSERT_TRUE(response) << target << ": " << response.error();
    EXPECT_EQ(response->status(), 200) << target;
    EXPECT_EQ(response->reason(), "Fine") << target;
    EXPECT_EQ(read_body(*response).bytes, "ok") << target;
  }
}

// A body nobody reads holds its transfer paused: while the client reads another response, the
// unread one waits in the kernel's buffers instead of piling up in memory, so the server's writes
// stall well short of its end. It still arrives whole when it is read later.
TEST_F(HttpClientTest, UnreadBodyHoldsBackAFastServer) {
  // 16 MiB is meant to be far more than the socket buffers hold, and the small send buffer keeps
  // the server's own share low, so a paused transfer soon blocks its writes.
  constexpr std::uint64_t kTotal = 16 * 1024 * 1024;
  const std::string paced_body(100, 'p');
  server.route(
      "/large",
      Reply{.body = BodySource::generated(
                kTotal, [](std::uint64_t, std::span<char> out) { std::ranges::fill(out, 'x'); }),
            .send_buffer = 16 * 1024});
  // One hundred single bytes 10 ms apart take about a second, during which the client is busy and
  // the large body would have time to pile up.
  server.route("/paced",
               Reply{.body = BodySource::text(paced_body), .chunk_size = 1, .chunk_pause = 10ms});
  core::HttpClient client = make_client();
  auto large = client.get(server.url("/large"));
  ASSERT_TRUE(large) << large.error();
  std::vector<std::byte> buffer(1024 * 1024);
  const auto first = large->read(buffer);
  ASSERT_TRUE(first) << first.error();

  auto paced = client.get(server.url("/paced"));
  ASSERT_TRUE(paced) << paced.error();
  EXPECT_EQ(read_body(*paced).bytes, paced_body);
  // The server has stalled once what it sent no longer grows.
  std::uint64_t sent = server.body_bytes_sent();
  // Waits until two readings 100 ms apart are equal, for at most about ten seconds.
  for (int i = 0; i < 100; ++i) {
    std::this_thread::sleep_for(100ms);
    const std::uint64_t now = server.body_bytes_sent();
    if (now == sent) break;
    sent = now;
  }
  // The server's counter covers both replies, so the paced body is taken off, as is the part of
  // the large one already read. What is left was sent but not yet read, and it must be less than 4
  // MiB.
  EXPECT_LT(sent - paced_body.size() - *first, kTotal / 4);

  const BodyRead rest = read_body(*large, buffer.size());
  EXPECT_TRUE(rest.outcome) << rest.outcome.error();
  EXPECT_EQ(*first + rest.bytes.size(), kTotal);
  // Any other character would mean that bytes of the paced response had got into this one.
  EXPECT_EQ(rest.bytes.find_first_not_of('x'), std::string::npos);
}

TEST_F(HttpClientTest, KeepsConnectionsAliveAndReleasesThemWithTheClient) {
  server.route("/a", Reply::text(200, "a"));
  {
    core::HttpClient client = make_client();
    for (int i = 0; i < 3; ++i) {
      auto response = client.get(server.url("/a"));
      ASSERT_TRUE(response) << response.error();
      // Reading each body to its end frees the connection for the next request, so the three
      // requests share one.
      EXPECT_EQ(read_body(*response).bytes, "a");
    }
    EXPECT_EQ(server.connections(), 1u);
    EXPECT_EQ(server.open_connections(), 1u);
  }
  // The server notices a closed connection a little later, so this waits up to about two seconds
  // for it.
  for (int i = 0; i < 200 && server.open_connections() > 0; ++i)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(server.open_connections(), 0u);

  core::HttpClient other = make_client();
  ASSERT_TRUE(other.get(server.url("/a")));
  // connections() counts all connections so far, so a new client raises it to 2 although the first
  // one is closed.
  EXPECT_EQ(server.connections(), 2u);
}

TEST_F(HttpClientTest, ResponseOutlivesItsClient) {
  server.route("/a", Reply::text(200, std::string(200'000, 'z')));
  std::optional<core::HttpResponse> response;
  {
    core::HttpClient client = make_client();
    auto got = client.get(server.url("/a"));
    ASSERT_TRUE(got) << got.error();
    response.emplace(std::move(*got));
  }
  // The body is read only after the client is gone, so the response itself has to keep alive
  // whatever its transfer needs.
  EXPECT_EQ(read_body(*response).bytes, std::string(200'000, 'z'));
}

TEST_F(HttpClientTest, RefusedConnectionIsASendFailure) {
  std::uint16_t port = 0;
  listen_on_loopback(port);  // closed again at once: nothing listens on port now
  core::HttpClient client = make_client();
  const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/m";
  const auto response = client.get(url);
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error(), "error sending request for url (" + url + ")");
}

TEST_F(HttpClientTest, StallsHitTheRequestTimeout) {
  // No head ever comes, so get() itself fails. The other route sends its head and half of the
  // body, so there get() succeeds and the time-out shows up while reading.
  server.route("/head", Reply{.stall_before_head = true});
  server.route("/body", Reply{.body = BodySource::text(std::string(100'000, 'b')),
                              .cut = Cut::stall,
                              .cut_after = 50'000});
  core::HttpClient client = make_client(quick_limits(300ms));

  const auto head = client.get(server.url("/head"));
  ASSERT_FALSE(head);
  EXPECT_EQ(head.error(), "error sending request for url (" + server.url("/head") + ")");

  auto response = client.get(server.url("/body"));
  ASSERT_TRUE(response) << response.error();
  const BodyRead body = read_body(*response);
  // Everything that came before the stall is still delivered; the error follows only after those
  // 50,000 bytes.
  EXPECT_EQ(body.bytes.size(), 50'000u);
  ASSERT_FALSE(body.outcome);
  EXPECT_EQ(body.outcome.error(), "request or response body error");
  // The failure sticks.
  std::byte byte;
  EXPECT_EQ(response->read(std::span(&byte, 1)).error(), "request or response body error");
  // The connection is closed at the time-out, not only when the response goes.
  for (int i = 0; i < 500 && server.open_connections() > 0; ++i)
    std::this_thread::sleep_for(10ms);
  // The response is still in scope here, so its destructor cannot be what closed the connection.
  EXPECT_EQ(server.open_connections(), 0u);
}

TEST_F(HttpClientTest, WholeRequestLimitCoversHeadAndBody) {
  // Each wait is short, but the whole exchange is not.
  server.route("/late", Reply{.delay = 1s});
  // Twenty bytes 50 ms apart take about a second, so a limit of 400 ms ends the transfer after
  // roughly eight of them.
  server.route(
      "/slow",
      Reply{.body = BodySource::text(std::string(20, 's')), .chunk_size = 1, .chunk_pause = 50ms});
  // Five seconds is far above every single wait here, so only the whole-request limit passed to
  // get() can end an exchange.
  core::HttpClient client = make_client(quick_limits(5s));

  const auto late = client.get(server.url("/late"), 300ms);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error(), "error sending request for url (" + server.url("/late") + ")");

  auto slow = client.get(server.url("/slow"), 400ms);
  ASSERT_TRUE(slow) << slow.error();
  const BodyRead body = read_body(*slow);
  // The head arrived in time, so get() succeeded and the limit cuts off the body instead.
  EXPECT_LT(body.bytes.size(), 20u);
  ASSERT_FALSE(body.outcome);
  EXPECT_EQ(body.outcome.error(), "request or response body error");

  // Without a whole-request limit the same slow body arrives complete.
  auto unlimited = client.get(server.url("/slow"));
  ASSERT_TRUE(unlimited) << unlimited.error();
  EXPECT_EQ(read_body(*unlimited).bytes, std::string(20, 's'));
}

TEST_F(HttpClientTest, BrokenBodiesReportTheirKindOfFailure) {
  // Ten bytes are announced and three are sent, so the end of the connection comes too early and
  // must not pass for the end of the body.
  server.route("/short", Reply{.body = BodySource::text("abc"), .declared_length = 10});
  server.route("/dropped", Reply{.body = BodySource::text("abcdef"),
                                 .framing = Framing::chunked,
                                 .cut = Cut::drop,
                                 .cut_after = 4});
  // The pause lets the head arrive first: a reset discards whatever the client has not read.
  server.route("/reset", Reply{.body = BodySource::text("abcdef"),
                               .cut = Cut::reset,
                               .cut_after = 4,
                               .chunk_pause = 300ms});
  // The first chunk is valid, but "zz" is not a hexadecimal chunk size. The connection works and
  // the framing is wrong, which is why this case expects the decoding error and the others the
  // body error.
  server.route(
      "/bad-chunk",
      Reply{.raw = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\nzz\r\n"});
  struct Case {
    std::string target;
    std::string failure;
  };
  const std::vector<Case> cases = {
      {"/short", "request or response body error"},
      {"/dropped", "request or response body error"},
      {"/reset", "request or response body error"},
      {"/bad-chunk", "error decoding response body"},
  };
  core::HttpClient client = make_client();
  for (const Case& c : cases) {
    auto response = client.get(server.url(c.target));
    // The head is complete in every case, so get() must succeed and the failure may appear only
    // while the body is read.
    ASSERT_TRUE(response) << c.target << ": " << response.error();
    const BodyRead body = read_body(*response);
    ASSERT_FALSE(body.outcome) << c.target;
    EXPECT_EQ(body.outcome.error(), c.failure) << c.target;
  }
}

}  // namespace
}  // namespace morvex::test
