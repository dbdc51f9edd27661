// The HTTP client uses a proxy only when the environment names one for HTTPS, always through a
// CONNECT tunnel, and goes direct for hosts that NO_PROXY exempts.
#include <gtest/gtest.h>

#include "core/http/client.h"
#include "tests/integration/http_test_helpers.h"
#include "tests/support/connect_proxy.h"
#include "tests/support/https_test_server.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_socket.h"

namespace morvex::test {
namespace {

// The server answers "through" whichever way the request came, so the body cannot tell a direct
// request from a tunnelled one. The tests look at the proxy's list of tunnels for that.
class HttpClientProxyTest : public ::testing::Test {
 protected:
  HttpClientProxyTest() { server.route("/m", Reply::text(200, "through")); }

  // Makes a client for each call, so that it is created after the test has set its variables.
  std::expected<std::string, std::string> fetch() {
    auto client = core::HttpClient::create(quick_limits());
    if (!client) return std::unexpected(client.error());
    auto response = client->get(server.url("/m"));
    if (!response) return std::unexpected(response.error());
    return read_body(*response).bytes;
  }

  std::string authority() const { return "127.0.0.1:" + std::to_string(server.port()); }

  TrustTestCa trust;
  HttpsTestServer server;
  ConnectProxy proxy;
};

TEST_F(HttpClientProxyTest, EachHttpsProxyVariableTunnelsThroughTheProxy) {
  for (const char* variable : {"HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"}) {
    // The proxy's list grows over the whole loop, so each variable is checked by what it adds,
    // which must be exactly one tunnel.
    const std::size_t before = proxy.tunnels().size();
    ScopedEnv named(variable, proxy.url());
    const auto body = fetch();
    ASSERT_TRUE(body) << variable << ": " << body.error();
    EXPECT_EQ(*body, "through");
    const auto tunnels = proxy.tunnels();
    ASSERT_EQ(tunnels.size(), before + 1) << variable;
    EXPECT_EQ(tunnels.back(), authority());
  }
  // A request sent to the proxy outside a CONNECT tunnel would show up here.
  EXPECT_TRUE(proxy.other_requests().empty());
}

TEST_F(HttpClientProxyTest, NoProxyUnlessNamedForHttps) {
  { ASSERT_EQ(fetch(), "through"); }
  {
    // Plain-HTTP proxy variables do not apply to HTTPS requests.
    ScopedEnv http_proxy("HTTP_PROXY", proxy.url());
    ScopedEnv http_proxy_lower("http_proxy", proxy.url());
    ASSERT_EQ(fetch(), "through");
  }
  EXPECT_TRUE(proxy.tunnels().empty());
}

TEST_F(HttpClientProxyTest, NoProxyExemptsHosts) {
  ScopedEnv named("HTTPS_PROXY", proxy.url());
  for (const char* variable : {"NO_PROXY", "no_proxy"}) {
    for (const char* exempt : {"127.0.0.1", "localhost,127.0.0.1", "*"}) {
      ScopedEnv no_proxy(variable, exempt);
      const auto body = fetch();
      ASSERT_TRUE(body) << variable << "=" << exempt << ": " << body.error();
    }
  }
  EXPECT_TRUE(proxy.tunnels().empty());
  {
    // A name that is not the server's host exempts nothing. The six exempted fetches above opened
    // no tunnel, so the total becomes exactly one.
    ScopedEnv no_proxy("NO_PROXY", "releases.morvex.example");
    ASSERT_TRUE(fetch());
  }
  EXPECT_EQ(proxy.tunnels().size(), 1u);
}

TEST_F(HttpClientProxyTest, UnreachableProxyFailsToSendRatherThanGoingDirect) {
  std::uint16_t port = 0;
  listen_on_loopback(port);  // closed again at once
  ScopedEnv named("HTTPS_PROXY", "http://127.0.0.1:" + std::to_string(port));
  const auto body = fetch();
  ASSERT_FALSE(body);
  // The text names the requested address, not the proxy that could not be reached.
  EXPECT_EQ(body.error(), "error sending request for url (" + server.url("/m") + ")");
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace morvex::test
