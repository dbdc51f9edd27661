// `morvex-release check` as a maker runs it: the real binary against the loopback release server.
#include <gtest/gtest.h>

#include <chrono>

#include "core/install/catalog.h"
#include "core/manifest/utc_time.h"
#include "tests/support/child_process.h"
#include "tests/support/connect_proxy.h"
#include "tests/support/https_test_server.h"
#include "tests/support/release_signing.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_pki.h"

namespace morvex::test {
namespace {

// Runs the built `morvex-release` binary in a child process against a loopback HTTPS server and
// checks its exit status, standard output and standard error. A test first puts signed manifests
// or error replies on the server through the fixture, then starts the tool with a base address
// that points there. The tool is told which certificate authority to trust through its
// environment, so the TLS path is exercised as well. Expected lines are built from the same
// package values that were published. Three outcomes are told apart: 0 when every division
// verifies, 1 when one fails, 2 for a command line that is refused.
core::Package release_of(std::string division, std::string target) {
  return core::Package{std::move(division), std::move(target), "2.0.0", 1'048'576,
                       "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"};
}

class ReleaseCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tool verifies against the key built into it; the manifests here use the development key.
    if (build::kReleasePublicKey != dev_public_key_base64()) {
      GTEST_SKIP() << "this build embeds a release key other than the development key";
    }
  }

  // The route has to match what the tool derives from `base()`: fabrication for linux-x64 is
  // served at `/desktop/fabrication/manifest-linux-x64.json`.
  void publish(const core::Package& package) {
    server.route("/desktop/" + package.division + "/manifest-" + package.target + ".json",
                 Reply::text(200, signed_manifest(package)));
  }

  // The trust entry goes in front of the caller's changes, so a test can name SSL_CERT_FILE again
  // after it, as the untrusted run does with `nullopt`.
  ProcessResult check(std::vector<std::string> arguments, std::vector<EnvChange> env = {}) {
    arguments.insert(arguments.begin(), {MORVEX_RELEASE_BINARY, "check"});
    env.insert(env.begin(), {"SSL_CERT_FILE", TestPki::shared().ca_file().string()});
    return run_process(arguments, env);
  }

  std::string base() const { return server.url("/desktop"); }

  CleanNetworkEnv clean;
  HttpsTestServer server;
};

TEST_F(ReleaseCheckTest, PrintsEveryVerifiedEntryWithItsExpiryAndSucceeds) {
  core::Package fabrication = release_of("fabrication", "linux-x64");
  // By the time the tool runs, slightly less than ten days remain, and the output is still
  // expected to say 10, not 9.
  fabrication.expires = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()) +
                        std::chrono::days{10};
  publish(fabrication);
  publish(release_of("construction", "linux-x64"));
  publish(release_of("robotics", "linux-x64"));
  // The extra slash must not end up doubled in the request path, since the routes hold a single
  // one. No target is given either, so the tool has to settle on linux-x64 by itself.
  const ProcessResult result = check({"--base", base() + "/"});
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.out,
            "fabrication\t" + core::to_json(fabrication) + "\texpires " +
                core::format_utc_time(*fabrication.expires) + " (in 10 days)" + "\nconstruction\t" +
                core::to_json(release_of("construction", "linux-x64")) + "\tno expiry\nrobotics\t" +
                core::to_json(release_of("robotics", "linux-x64")) + "\tno expiry\n");
  EXPECT_EQ(result.err, "");
}

// Each division takes another path for macos-arm64: fabrication has only the universal manifest
// and falls back to it, construction has neither, and robotics answers 500, which is reported for
// the arm64 address. One verified entry does not save the exit status, and the failure texts
// belong to standard output.
TEST_F(ReleaseCheckTest, PrintsTheInstallersFailureTextsAndFails) {
  publish(release_of("fabrication", "macos-universal"));
  server.route("/desktop/robotics/manifest-macos-arm64.json", Reply{.status = 500});
  const ProcessResult result = check({"--base", base(), "--target", "macos-arm64"});
  EXPECT_EQ(result.exit_status, 1) << result.err;
  EXPECT_EQ(
      result.out,
      "fabrication\t" + core::to_json(release_of("fabrication", "macos-universal")) +
          "\tno expiry\nconstruction\tA package for this platform has not been published yet.\n"
          "robotics\tHTTP status server error (500 Internal Server Error) for url (" +
          base() + "/robotics/manifest-macos-arm64.json)\n");
}

TEST_F(ReleaseCheckTest, UsesTheProxyAndTrustTheEnvironmentNames) {
  for (const std::string_view division : core::kDivisions) {
    publish(release_of(std::string(division), "linux-x64"));
  }
  ConnectProxy proxy;
  const ProcessResult through_proxy = check({"--base", base()}, {{"HTTPS_PROXY", proxy.url()}});
  EXPECT_EQ(through_proxy.exit_status, 0) << through_proxy.out << through_proxy.err;
  // One tunnel for each of the three divisions shows that no manifest request went round the
  // proxy.
  EXPECT_EQ(proxy.tunnels().size(), 3u);

  // Without the test authority the server's certificate cannot be verified, so the request fails
  // before any HTTP status exists.
  const ProcessResult untrusted = check({"--base", base()}, {{"SSL_CERT_FILE", std::nullopt}});
  EXPECT_EQ(untrusted.exit_status, 1);
  EXPECT_NE(untrusted.out.find("robotics\terror sending request for url (" + base() +
                               "/robotics/manifest-linux-x64.json)\n"),
            std::string::npos)
      << untrusted.out;
}

TEST_F(ReleaseCheckTest, RefusesMalformedCommandLines) {
  // In turn: a base that is not https, a target with a capital and a space, an unknown option, and
  // a stray word.
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"--base", "http://127.0.0.1/desktop"},
                                             {"--target", "Linux x64"},
                                             {"--bogus", "1"},
                                             {"extra"}}) {
    const ProcessResult result = check(arguments);
    EXPECT_EQ(result.exit_status, 2) << arguments.front();
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("usage: morvex-release check"), std::string::npos);
  }
  EXPECT_EQ(server.connections(), 0u);
}

}  // namespace
}  // namespace morvex::test
