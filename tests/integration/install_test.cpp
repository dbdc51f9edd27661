/*
 * Runs install_release against a local HTTPS server and compares its result or error text, the
 * progress events, the requests made and the files left on disk. A shell script stands in for the
 * setup program. The fixture points the client's trusted root, the state folder and TMPDIR at
 * test-owned places, and every test calls publish before it installs, so a correctly signed
 * manifest is in place. Failure tests then swap the package route, the expected digest or the
 * environment, which leaves one cause for the error. The record the script writes shows whether
 * the program ran at all.
 */
#include "core/install/install.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "morvex/build_constants.h"
#include "tests/integration/file_size_limit.h"
#include "tests/integration/progress_recorder.h"
#include "tests/integration/setup_program.h"
#include "tests/integration/test_bytes.h"
#include "tests/support/https_test_server.h"
#include "tests/support/release_signing.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_pki.h"

namespace morvex::core {
namespace {

namespace fs = std::filesystem;
using test::ProgressRecorder;
using test::RecordedProgress;
using test::Reply;
using test::SteppingClock;

// Expected for any digest that differs as text from the signed manifest's, even when it spells the
// same bytes in another case.
constexpr std::string_view kReleaseChanged =
    "This release changed. Refresh the package list before installing.";

// Looks at one level only and throws if the folder is missing, so an empty result also proves that
// TMPDIR itself survived the install.
std::vector<fs::path> entries(const fs::path& folder) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(folder))
    found.push_back(entry.path());
  return found;
}

class InstallRelease : public ::testing::Test {
 protected:
  // Publishes a release whose setup program records how it was started and then runs ending.
  Package publish(const std::string& division, std::string_view ending) {
    // The script depends only on the record path and the ending, so the same ending gives the same
    // bytes within a test. The resume test relies on this when it rebuilds the program.
    std::string program = test::setup_script(record_, ending);
    // Padding after the program's last command, up to a plausible package size.
    program += "# " + std::string(kMinPackageBytes, '-') + "\n";
    // Size and digest are taken after the padding, so they describe exactly the bytes served. The
    // padding alone makes the program longer than kMinPackageBytes, which the file size limit test
    // needs.
    const Package package{division, source_.platform_target, "3.1.0", program.size(),
                          test::sha256_hex(program)};
    // Publishing a division again replaces both of its routes, and a test may replace the package
    // route alone to keep a valid manifest over a bad download.
    server_.route(manifest_target(division), Reply::text(200, test::signed_manifest(package)));
    server_.route(package_target(package), Reply::text(200, program));
    return package;
  }

  std::string manifest_target(const std::string& division) const {
    return "/desktop/" + division + "/manifest-" + source_.platform_target + ".json";
  }
  static std::string package_target(const Package& package) {
    return "/desktop/" + package.division + "/" + package_file_name(package);
  }

  // Gives the targets in the order the server recorded them, so a test can check that the manifest
  // came before the package and that nothing was fetched twice.
  std::vector<std::string> requested_targets() const {
    std::vector<std::string> targets;
    for (const auto& request : server_.requests())
      targets.push_back(request.target);
    return targets;
  }

  // Member order matters here. The inherited variables are cleared before the test CA is set, the
  // state folder is created before TMPDIR moves, and each path or server exists before the member
  // that uses it.
  test::CleanNetworkEnv clean_env_;
  test::ScopedEnv trust_{"SSL_CERT_FILE", test::TestPki::shared().ca_file().string()};
  test::TempDir work_;
  // The record of installs: not the user's own, and not under TMPDIR, which tests find empty.
  test::TempDir state_;
  test::ScopedEnv state_home_{"XDG_STATE_HOME", state_.path().string()};
  test::TempDir temp_{"morvex-test-tmpdir-"};
  test::ScopedEnv tmpdir_{"TMPDIR", temp_.path().string()};
  test::HttpsTestServer server_;
  // The base address ends in /desktop, the same prefix that manifest_target and package_target put
  // before their paths; a change to one needs the other.
  ReleaseSource source_{server_.url("/desktop"), std::string(build::kPlatformTarget),
                        test::dev_public_key_base64(), ClientLimits{}, kManifestTimeout};
  fs::path record_ = work_.path() / "record";
  // No test sets or advances this clock. The expected lists hold one downloading event at zero and
  // at most one at the full size, with none between.
  SteppingClock frozen_;
  ProgressRecorder events_;
};

TEST_F(InstallRelease, DownloadsRunsTheSetupProgramAndRemovesTheDownload) {
  const Package package = publish("robotics", "exit 0");

  auto result = install_release(events_, "robotics", package.sha256, source_, frozen_);

  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(events_.events, (std::vector<RecordedProgress>{
                                {"robotics", "downloading", 0, package.bytes},
                                {"robotics", "downloading", package.bytes, package.bytes},
                                {"robotics", "installing", package.bytes, package.bytes},
                            }));
  // The program ran from the download directory, which existed until it had ended.
  const std::string pattern =
      temp_.path().string() + "/morvex-setup-[A-Za-z0-9]{6}/" +
      std::regex_replace(package_file_name(package), std::regex(R"([.+])"), R"(\$&)");
  // The record holds the program's path, its two arguments, the working directory and a presence
  // mark, in that order. Dots and plus signs in the file name are escaped, so "." becomes "\." and
  // matches only a dot. The working directory must still be the test's own, not the download
  // folder.
  EXPECT_TRUE(std::regex_match(test::read_file(record_),
                               std::regex("\\[" + pattern + "\\]\n\\[/S\\]\n\\[/CURRENTUSER\\]\n" +
                                          fs::current_path().string() + "\npresent\n")))
      << test::read_file(record_);
  EXPECT_TRUE(entries(temp_.path()).empty());
  EXPECT_EQ(requested_targets(),
            (std::vector<std::string>{manifest_target("robotics"), package_target(package)}));
}

// The worker still holds the release server's connection while the setup program runs; the
// program must see only its standard descriptors and its own file, which it was started through
// (and the one ls opens for the listing itself).
TEST_F(InstallRelease, SetupProgramInheritsOnlyTheStandardDescriptorsAndItsOwnFile) {
  const fs::path listing = work_.path() / "descriptors";
  // $$ stays the process id of the script's shell even inside the substitution, so readlink looks
  // at the shell's descriptor 3 and not its own. basename drops the random folder name, which the
  // test can't predict.
  const Package package =
      publish("robotics", "ls /proc/self/fd > " + test::shell_quote(listing.string()) +
                              "; basename \"$(readlink /proc/$$/fd/3)\" >> " +
                              test::shell_quote(listing.string()));

  auto result = install_release(events_, "robotics", package.sha256, source_, frozen_);

  ASSERT_TRUE(result.has_value()) << result.error();
  // Descriptor 3 is the script and 4 is the folder ls is reading. One leaked socket would push the
  // listing on to 5.
  EXPECT_EQ(test::read_file(listing), "0\n1\n2\n3\n4\n" + package_file_name(package) + "\n");
}

// A connection that breaks part way through the package is continued with a range request for
// the rest, and the setup program runs as usual.
TEST_F(InstallRelease, BrokenDownloadIsContinuedWhereItStopped) {
  const Package package = publish("robotics", "exit 0");
  // Must match publish byte for byte, or the joined halves would fail the checksum.
  const std::string program = [&] {
    std::string text = test::setup_script(record_, "exit 0");
    return text + "# " + std::string(kMinPackageBytes, '-') + "\n";
  }();
  const std::size_t half = program.size() / 2;
  server_.route(package_target(package), [&](const test::RecordedRequest& request) {
    // The first request has no Range header: it gets a 200 reply whose connection drops after half
    // the bytes. The ETag lets the client tie the rest to the same content.
    if (!request.header("Range")) {
      Reply reply = Reply::text(200, program);
      reply.headers = {{"ETag", "\"p1\""}};
      reply.cut = test::Cut::drop;
      reply.cut_after = half;
      return reply;
    }
    // The last position in Content-Range is inclusive, hence the minus one: a 1000-byte program
    // would give "bytes 500-999/1000".
    Reply reply = Reply::text(206, program.substr(half));
    reply.headers = {{"ETag", "\"p1\""},
                     {"Content-Range", "bytes " + std::to_string(half) + "-" +
                                           std::to_string(program.size() - 1) + "/" +
                                           std::to_string(program.size())}};
    return reply;
  });
  // A short first pause keeps the retry from slowing the test.
  source_.download_retry.first_pause = std::chrono::milliseconds(10);

  auto result = install_release(events_, "robotics", package.sha256, source_, frozen_);

  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_TRUE(fs::exists(record_));
  const auto requests = server_.requests();
  // The manifest, the cut download and its continuation; index 2 is therefore the range request.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[2].target, package_target(package));
  EXPECT_EQ(requests[2].header("Range"), "bytes=" + std::to_string(half) + "-");
  EXPECT_EQ(requests[2].header("If-Range"), "\"p1\"");
  EXPECT_EQ(events_.events.back(),
            (RecordedProgress{"robotics", "installing", package.bytes, package.bytes}));
  EXPECT_TRUE(entries(temp_.path()).empty());
}

TEST_F(InstallRelease, FailedSetupRunIsReportedAfterTheInstallingEvent) {
  // With kill -TERM $$ the shell ends itself by signal, so the text must name a signal instead of
  // an exit status.
  const struct {
    std::string ending;
    std::string text;
  } cases[] = {
      {"exit 1", "Setup exited with exit status: 1. Close the app and retry."},
      {"exit 2", "Setup exited with exit status: 2. Close the app and retry."},
      {"kill -TERM $$", "Setup exited with signal: 15 (SIGTERM). Close the app and retry."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ending);
    const Package package = publish("construction", c.ending);
    // A fresh recorder for each case: "exit 1" and "exit 2" have the same length, so a leftover
    // event from one could pass for the other's.
    ProgressRecorder events;

    auto result = install_release(events, "construction", package.sha256, source_, frozen_);

    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.text);
    ASSERT_FALSE(events.events.empty());
    EXPECT_EQ(events.events.back(),
              (RecordedProgress{"construction", "installing", package.bytes, package.bytes}));
    EXPECT_TRUE(entries(temp_.path()).empty());
  }
}

// These fail before any download directory is made: with TMPDIR pointing nowhere, trying to make
// one would fail with another text.
TEST_F(InstallRelease, RefusedBeforeAnyDirectoryWithoutEvents) {
  const Package package = publish("fabrication", "exit 0");
  std::string upper_case = package.sha256;
  for (char& c : upper_case)
    c = static_cast<char>(std::toupper(c));
  test::ScopedEnv missing_tmpdir("TMPDIR", (temp_.path() / "missing").string());
  // The first three cases reach a valid manifest but pass another digest text. "robotics" has no
  // manifest route here, and "Fabrication" differs from the published division only by its
  // capital.
  const struct {
    const char* name;
    std::string division;
    std::string sha256;
    std::string text;
  } cases[] = {
      {"release changed", "fabrication", test::sha256_hex("another release"),
       std::string(kReleaseChanged)},
      {"digest in upper case", "fabrication", upper_case, std::string(kReleaseChanged)},
      {"digest with a trailing space", "fabrication", package.sha256 + " ",
       std::string(kReleaseChanged)},
      {"not published", "robotics", package.sha256,
       "A package for this platform has not been published yet."},
      {"unknown division", "Fabrication", package.sha256, "Unknown application"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProgressRecorder events;

    auto result = install_release(events, c.division, c.sha256, source_, frozen_);

    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.text);
    EXPECT_TRUE(events.events.empty());
  }
  EXPECT_TRUE(entries(temp_.path()).empty());
  // A package request would end in the package's file name, so this shows that no case got as far
  // as the download.
  for (const auto& target : requested_targets())
    EXPECT_TRUE(target.ends_with(".json")) << target;
  EXPECT_FALSE(fs::exists(record_));
}

TEST_F(InstallRelease, MissingPackageGivesTheStatusTextAndNoEvent) {
  const Package package = publish("robotics", "exit 0");
  server_.route(package_target(package), Reply::text(404, "gone"));

  auto result = install_release(events_, "robotics", package.sha256, source_, frozen_);

  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "HTTP status client error (404 Not Found) for url (" +
                                server_.url(package_target(package)) + ")");
  // The manifest was accepted, yet no downloading event appears: the first one waits for a
  // successful reply to the package request.
  EXPECT_TRUE(events_.events.empty());
  EXPECT_TRUE(entries(temp_.path()).empty());
}

TEST_F(InstallRelease, FailedDownloadRunsNothingAndLeavesNothingBehind) {
  const Package package = publish("robotics", "exit 0");
  // The wrong bytes have the signed length, so only the checksum can tell them apart. That is why
  // both downloading events still arrive, and the installing event does not.
  server_.route(package_target(package), Reply::text(200, test::patterned_bytes(package.bytes)));

  auto result = install_release(events_, "robotics", package.sha256, source_, frozen_);

  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "Download did not match its signed checksum. Retry the installation.");
  EXPECT_EQ(events_.events, (std::vector<RecordedProgress>{
                                {"robotics", "downloading", 0, package.bytes},
                                {"robotics", "downloading", package.bytes, package.bytes},
                            }));
  EXPECT_FALSE(fs::exists(record_));
  EXPECT_TRUE(entries(temp_.path()).empty());
}

TEST_F(InstallRelease, IoFailuresGiveTheSystemTextAndLeaveNothingBehind) {
  const Package package = publish("robotics", "exit 0");
  {
    test::write_file(work_.path() / "regular-file", "not a folder");
    // Creating a folder beneath a regular file fails with error 20. The single manifest request
    // shows that the download folder is made before the package is asked for.
    test::ScopedEnv file_as_tmpdir("TMPDIR", (work_.path() / "regular-file").string());
    auto result = install_release(events_, "robotics", package.sha256, source_, frozen_);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "Not a directory (os error 20)");
    EXPECT_TRUE(events_.events.empty());
    EXPECT_EQ(requested_targets(), std::vector<std::string>{manifest_target("robotics")});
  }
  {
    // The program is longer than this limit, so writing it fails part way with error 27.
    test::FileSizeLimit limit(kMinPackageBytes);
    auto result = install_release(events_, "robotics", package.sha256, source_, frozen_);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "File too large (os error 27)");
  }
  // Both runs share this recorder. The first added nothing, so the one event is the second run's
  // start, and its full-size event never came.
  EXPECT_EQ(events_.events, (std::vector<RecordedProgress>{
                                {"robotics", "downloading", 0, package.bytes},
                            }));
  EXPECT_FALSE(fs::exists(record_));
  EXPECT_TRUE(entries(temp_.path()).empty());
}

}  // namespace
}  // namespace morvex::core
