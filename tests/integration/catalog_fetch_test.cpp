// A server store's verified release and the preview_package work against the loopback release
// server, with manifests signed by the real minisign CLI.
#include <gtest/gtest.h>

#include <future>

#include "core/install/catalog.h"
#include "core/install/release_store.h"
#include "core/manifest/release.h"
#include "tests/integration/http_test_helpers.h"
#include "tests/support/https_test_server.h"
#include "tests/support/release_signing.h"
#include "tests/support/test_socket.h"

namespace morvex::test {
namespace {

using namespace std::chrono_literals;

// Only the first 12 digits go into the package file name, which the macOS fallback test checks.
constexpr std::string_view kDigest =
    "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

// Builds both the published entry and the expected value, so a test can compare whole packages.
// The version carries a pre-release and a build part, so both must survive signing, parsing and
// verification.
core::Package release_of(std::string division, std::string target) {
  return core::Package{std::move(division), std::move(target), "3.1.0-beta.2+build.7", 52'428'800,
                       std::string(kDigest)};
}

class CatalogFetchTest : public ::testing::Test {
 protected:
  // The base address already ends in "/desktop", the prefix that manifest_path repeats for the
  // server's routes. Change both together, or requests miss their routes.
  core::ReleaseSource source(std::string target = "linux-x64") const {
    return core::ReleaseSource{.base_url = server.url("/desktop"),
                               .platform_target = std::move(target),
                               .public_key_base64 = dev_public_key_base64(),
                               .limits = quick_limits(),
                               .manifest_timeout = 5s};
  }

  // For "robotics" and "linux-x64" this gives "/desktop/robotics/manifest-linux-x64.json".
  static std::string manifest_path(std::string_view division, std::string_view target) {
    return "/desktop/" + std::string(division) + "/manifest-" + std::string(target) + ".json";
  }

  // Takes the route from the package's own fields, so address and content agree. Tests that need
  // them to disagree call server.route directly.
  void publish(const core::Package& package) {
    server.route(manifest_path(package.division, package.target),
                 Reply::text(200, signed_manifest(package)));
  }

  // Opens a new store on each call, so a test that fetches twice does not reuse the store of its
  // first fetch. Only the package is kept from the release; the error text passes through
  // unchanged for exact comparison.
  std::expected<core::Package, std::string> fetch(std::string_view division,
                                                  const core::ReleaseSource& from) {
    auto release = core::open_release_store(from)->release(division, core::Journal::none());
    if (!release) return std::unexpected(release.error());
    return release->package;
  }

  // Here target means the request path, not the platform. The list covers the whole test and is
  // not cleared between fetches.
  std::vector<std::string> requested_targets() const {
    std::vector<std::string> targets;
    for (const RecordedRequest& request : server.requests())
      targets.push_back(request.target);
    return targets;
  }

  // Declared before the server, so the test CA is in place before the server starts and until
  // after it has gone.
  TrustTestCa trust;
  HttpsTestServer server;
};

TEST_F(CatalogFetchTest, EveryDivisionVerifiesFromItsManifest) {
  for (const std::string_view division : core::kDivisions)
    publish(release_of(std::string(division), "linux-x64"));
  for (const std::string_view division : core::kDivisions) {
    const auto package = fetch(division, source());
    ASSERT_TRUE(package) << division << ": " << package.error();
    EXPECT_EQ(*package, release_of(std::string(division), "linux-x64"));
  }
  // One request per division, in the order of kDivisions. A change to that order or an extra
  // request per fetch fails here.
  EXPECT_EQ(requested_targets(),
            (std::vector<std::string>{manifest_path("fabrication", "linux-x64"),
                                      manifest_path("construction", "linux-x64"),
                                      manifest_path("robotics", "linux-x64")}));
}

TEST_F(CatalogFetchTest, UnknownDivisionIsRefusedBeforeAnyRequest) {
  // The cases cover wrong case, a leading space, an empty name, a path step and a plain unknown
  // word: names must match exactly, with no trimming or case folding.
  for (const std::string_view division :
       {"Fabrication", " fabrication", "", "robotics/..", "tools"}) {
    EXPECT_EQ(fetch(division, source()), std::unexpected(std::string("Unknown application")))
        << '"' << division << '"';
    EXPECT_EQ(core::preview_package(division, source()),
              std::unexpected(std::string("Unknown application")));
  }
  // Counts connections, not requests, so even a handshake without a request would be noticed.
  EXPECT_EQ(server.connections(), 0u);
}

TEST_F(CatalogFetchTest, NotFoundMeansNotPublishedAfterEveryCandidate) {
  const std::string not_published = "A package for this platform has not been published yet.";
  EXPECT_EQ(fetch("robotics", source("linux-x64")), std::unexpected(not_published));
  // Linux has a single candidate, so one unanswered path is enough for the final text.
  EXPECT_EQ(requested_targets(), std::vector<std::string>{manifest_path("robotics", "linux-x64")});

  EXPECT_EQ(fetch("robotics", source("macos-arm64")), std::unexpected(not_published));
  // The first entry is left from the Linux fetch above. The macOS fetch adds two: its own target
  // first, then the universal one.
  EXPECT_EQ(requested_targets(),
            (std::vector<std::string>{manifest_path("robotics", "linux-x64"),
                                      manifest_path("robotics", "macos-arm64"),
                                      manifest_path("robotics", "macos-universal")}));
}

TEST_F(CatalogFetchTest, MacosFallsBackToTheUniversalManifest) {
  // Nothing is published for macos-arm64, so the fetch has to go on to the second candidate.
  publish(release_of("construction", "macos-universal"));
  const auto package = fetch("construction", source("macos-arm64"));
  ASSERT_TRUE(package) << package.error();
  EXPECT_EQ(package->target, "macos-universal");
  EXPECT_TRUE(core::package_file_name(*package).ends_with("-macos-universal-9f86d081884c.dmg"));

  // An entry for the platform's own target, served in the universal place, is refused there.
  server.route(manifest_path("robotics", "macos-universal"),
               Reply::text(200, signed_manifest(release_of("robotics", "macos-arm64"))));
  // The entry must name the candidate being asked for, not the platform: at the universal address
  // only "macos-universal" matches, even though macos-arm64 is what this machine wants.
  EXPECT_EQ(fetch("robotics", source("macos-arm64")),
            std::unexpected(std::string("Release does not match the selected app and platform.")));
}

TEST_F(CatalogFetchTest, ErrorStatusesGiveTheClientsTextWithTheManifestAddress) {
  // The first candidate's failure ends the fetch, even on a platform with a fallback.
  server.route(manifest_path("fabrication", "macos-arm64"), Reply{.status = 403});
  server.route(manifest_path("construction", "macos-arm64"), Reply{.status = 500});
  // The other two replies set no reason and show the standard phrase for their status; this one
  // shows that the server's own phrase is passed on.
  server.route(manifest_path("robotics", "macos-arm64"),
               Reply{.status = 503, .reason = "Down For Maintenance"});
  // A valid fallback is on offer, so a fetch that wrongly went on after the 403 would succeed and
  // be caught.
  publish(release_of("fabrication", "macos-universal"));
  const auto url = [&](std::string_view division) {
    return server.url(manifest_path(division, "macos-arm64"));
  };
  EXPECT_EQ(fetch("fabrication", source("macos-arm64")).error(),
            "HTTP status client error (403 Forbidden) for url (" + url("fabrication") + ")");
  EXPECT_EQ(
      fetch("construction", source("macos-arm64")).error(),
      "HTTP status server error (500 Internal Server Error) for url (" + url("construction") + ")");
  EXPECT_EQ(
      fetch("robotics", source("macos-arm64")).error(),
      "HTTP status server error (503 Down For Maintenance) for url (" + url("robotics") + ")");
  // Three fetches and three requests: neither a retry nor a fallback took place.
  EXPECT_EQ(server.requests().size(), 3u);
}

TEST_F(CatalogFetchTest, RedirectBodyIsHandedToTheVerifier) {
  const std::string page = "<html><body>Moved</body></html>";
  server.route(manifest_path("robotics", "linux-x64"),
               Reply::redirect(301, "https://elsewhere.example/manifest.json", page));
  const auto package = fetch("robotics", source());
  ASSERT_FALSE(package);
  // The expected text comes from running the verifier on the same page, which proves that the body
  // of the 301 reached it unaltered. The page is not JSON, so the text also carries a parse
  // position.
  EXPECT_EQ(package.error(),
            core::verify_release(page, "robotics", "linux-x64", dev_public_key_base64()).error());
  EXPECT_NE(package.error().find(" at line 1 column "), std::string::npos) << package.error();
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(CatalogFetchTest, ManifestRequestIsBoundedInTime) {
  server.route(manifest_path("fabrication", "linux-x64"), Reply{.stall_before_head = true});
  // At 16 bytes every 50 ms, about 128 bytes arrive within the 400 ms limit, too few for a signed
  // manifest. No single pause is long, so only a limit on the whole exchange can end it.
  server.route(
      manifest_path("construction", "linux-x64"),
      Reply{.body = BodySource::text(signed_manifest(release_of("construction", "linux-x64"))),
            .chunk_size = 16,
            .chunk_pause = 50ms});
  core::ReleaseSource quick = source();
  quick.manifest_timeout = 400ms;  // each wait alone stays within the 5 s request timeout

  EXPECT_EQ(fetch("fabrication", quick).error(),
            "error sending request for url (" +
                server.url(manifest_path("fabrication", "linux-x64")) + ")");
  // The head had arrived here, so the text names the body; the stalled request above fails while
  // still being sent.
  EXPECT_EQ(fetch("construction", quick).error(), "request or response body error");
}

TEST_F(CatalogFetchTest, ManifestBodyIsReadOnlyUpToTheCap) {
  const std::string manifest = signed_manifest(release_of("fabrication", "linux-x64"));
  // The padding below is an unsigned subtraction, which would wrap to a huge length if the
  // manifest were larger than the cap.
  ASSERT_LT(manifest.size(), core::kMaxManifestBytes);
  // Trailing white space is allowed after the JSON value, so this is a valid manifest of exactly
  // the largest size.
  server.route(
      manifest_path("fabrication", "linux-x64"),
      Reply::text(200, manifest + std::string(core::kMaxManifestBytes - manifest.size(), ' ')));
  // A body that never ends proves the client stops reading at the cap.
  server.route(manifest_path("robotics", "linux-x64"), Reply{.body = BodySource::endless(' ')});
  // One byte over the cap. The manifest inside names fabrication, so getting the metadata text and
  // not the mismatch text shows that size is judged before content.
  server.route(
      manifest_path("construction", "linux-x64"),
      Reply::text(200, manifest + std::string(core::kMaxManifestBytes + 1 - manifest.size(), ' ')));

  EXPECT_TRUE(fetch("fabrication", source()));
  EXPECT_EQ(fetch("robotics", source()), std::unexpected(std::string("Invalid release metadata")));
  EXPECT_EQ(fetch("construction", source()),
            std::unexpected(std::string("Invalid release metadata")));
}

TEST_F(CatalogFetchTest, RefusedConnectionIsASendFailureNotAnUnpublishedPackage) {
  std::uint16_t port = 0;
  listen_on_loopback(port);  // closed again at once
  // A platform with a fallback: the error names the macos-arm64 address, so a refused connection
  // ends the fetch at the first candidate.
  core::ReleaseSource nowhere = source("macos-arm64");
  nowhere.base_url = "https://127.0.0.1:" + std::to_string(port) + "/desktop";
  EXPECT_EQ(core::preview_package("robotics", nowhere).error(),
            "error sending request for url (" + nowhere.base_url +
                "/robotics/manifest-macos-arm64.json)");
}

TEST_F(CatalogFetchTest, PreviewPassesOnTheBuilderError) {
  // The roots file does not exist, so the failure comes from setting up the client, not from the
  // connection.
  ScopedEnv no_roots("SSL_CERT_FILE", "/nonexistent/roots.pem");
  EXPECT_EQ(core::preview_package("robotics", source()),
            std::unexpected(std::string("builder error")));
}

TEST_F(CatalogFetchTest, ThreePreviewsRunAtTheSameTime) {
  // Each manifest is held back until all three requests are in flight together: run one after
  // another, they would never meet.
  for (const std::string_view division : core::kDivisions) {
    const std::string manifest = signed_manifest(release_of(std::string(division), "linux-x64"));
    // The manifest is captured by value because the handler runs after this loop pass has ended.
    server.route(manifest_path(division, "linux-x64"), [this, manifest](const RecordedRequest&) {
      server.wait_for_in_flight(core::kDivisions.size(), 10s);
      return Reply::text(200, manifest);
    });
  }
  // Must outlive the tasks, which hold it by reference. It is declared before the futures, whose
  // destructors wait for their tasks, so this holds even when an assertion returns early.
  const core::ReleaseSource from = source();
  std::vector<std::future<std::expected<core::Package, std::string>>> previews;
  for (const std::string_view division : core::kDivisions) {
    // The launch policy is explicit because the default may defer a task until get, and the
    // previews would then run one by one.
    previews.push_back(std::async(
        std::launch::async, [division, &from] { return core::preview_package(division, from); }));
  }
  for (std::size_t i = 0; i < previews.size(); ++i) {
    const auto package = previews[i].get();
    ASSERT_TRUE(package) << package.error();
    EXPECT_EQ(package->division, core::kDivisions[i]);
  }
  // The peak count is the real proof of overlap, since the handlers do not check how their wait
  // ended.
  EXPECT_EQ(server.max_in_flight(), core::kDivisions.size());
}

}  // namespace
}  // namespace morvex::test
