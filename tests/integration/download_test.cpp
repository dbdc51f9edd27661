#include "core/install/download.h"

#include <gtest/gtest.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <thread>

#include "core/http/client.h"
#include "core/http/stop_request.h"
#include "tests/integration/failing_fsync.h"
#include "tests/integration/file_size_limit.h"
#include "tests/integration/progress_recorder.h"
#include "tests/integration/setup_program.h"
#include "tests/integration/test_bytes.h"
#include "tests/support/base_path.h"
#include "tests/support/https_test_server.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_pki.h"

namespace morvex::core {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::Framing;
using test::ProgressRecorder;
using test::RecordedProgress;
using test::Reply;
using test::SteppingClock;

// The tests compare these texts in full. The second is expected for a body that ends too early as
// well as for one with wrong bytes.
constexpr std::string_view kExceeds = "Download exceeds the signed package size.";
constexpr std::string_view kMismatch =
    "Download did not match its signed checksum. Retry the installation.";

// Takes size and digest from the body itself, so downloading that same body must succeed. Tests
// that want a failure send other bytes or overwrite the digest.
Package package_for(const std::string& body) {
  return Package{"robotics", "linux-x64", "1.0.0", body.size(), test::sha256_hex(body)};
}

// An empty prefix counts as a prefix, so a file into which nothing was written passes too; callers
// that care about the length check it separately.
bool is_prefix_of(const std::string& prefix, const std::string& text) {
  return text.compare(0, prefix.size(), prefix) == 0 && prefix.size() <= text.size();
}

class DownloadPackage : public ::testing::Test {
 protected:
  // Failures before download_package starts get a "client: " or "request: " prefix. The tests
  // compare whole error texts, so a setup failure cannot pass for the download failure they
  // expect.
  std::expected<void, std::string> download(Reply reply, const Package& package, ProgressSink& sink,
                                            MonotonicClock& clock, const fs::path& destination,
                                            ClientLimits limits = {}) {
    // The path is the same for every call, so a loop over cases relies on the new reply taking the
    // place of the previous one.
    server_.route("/package", std::move(reply));
    auto client = HttpClient::create(limits);
    if (!client) return std::unexpected("client: " + client.error());
    auto response = client->get(server_.url("/package"));
    if (!response) return std::unexpected("request: " + response.error());
    // This reads the clock once before the first chunk. ProgressIsThrottledByTheProgressClock
    // counts this reading, so another one here would shift its expected times.
    ProgressContext progress{sink, "robotics", clock, clock.now()};
    return download_package(std::move(*response), test::to_base_path(destination), package,
                            progress);
  }

  // For tests that download once. A second call would fail because destination_ already exists,
  // which is why loops use the longer form with one file per case.
  std::expected<void, std::string> download(Reply reply, const Package& package, ProgressSink& sink,
                                            MonotonicClock& clock) {
    return download(std::move(reply), package, sink, clock, destination_);
  }

  test::CleanNetworkEnv clean_env_;
  test::ScopedEnv trust_{"SSL_CERT_FILE", test::TestPki::shared().ca_file().string()};
  test::HttpsTestServer server_;
  test::TempDir dir_;
  // Initialised from dir_, so it has to stay declared after it.
  fs::path destination_ = dir_.path() / "package.run";
};

// However the body is framed, the completing chunk reports received == total, even though the
// clock says no time has passed since the previous event. The large body passes the points where
// written data is handed to early writeback.
TEST_F(DownloadPackage, ExactBodyWithSignedDigestIsWrittenAndEndsWithACompletingEvent) {
  // The last size is 20,971,521 bytes, one more than 20 MiB, so the body does not end on a round
  // boundary.
  const struct {
    Framing framing;
    std::size_t size;
    const char* name;
  } cases[] = {
      {Framing::content_length, 200'000, "content-length"},
      {Framing::chunked, 200'000, "chunked"},
      {Framing::until_close, 200'000, "until-close"},
      {Framing::content_length, (20 << 20) + 1, "large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string body = test::patterned_bytes(c.size);
    // This clock stands still, so no event falls due by time and the single expected event can
    // only come from completing the body.
    SteppingClock frozen;
    ProgressRecorder sink;
    const fs::path destination = dir_.path() / c.name;
    Reply reply = Reply::text(200, body);
    reply.framing = c.framing;

    auto result = download(reply, package_for(body), sink, frozen, destination);

    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_TRUE(test::read_file(destination) == body);
    // Comparing the whole list also rules out extra events before the completing one.
    EXPECT_EQ(
        sink.events,
        (std::vector<RecordedProgress>{{"robotics", "downloading", body.size(), body.size()}}));
  }
}

// The size in the response head is never compared with the signed size: only the bytes that
// arrive count, and a body that is too long fails when the count passes the signed size.
TEST_F(DownloadPackage, SignedSizeAloneBoundsTheBody) {
  const std::string signed_body = test::patterned_bytes(300'000);
  const Package package = package_for(signed_body);
  const struct {
    const char* name;
    std::size_t sent;
    Framing framing;
    std::string_view text;
  } cases[] = {
      {"one byte too many", signed_body.size() + 1, Framing::content_length, kExceeds},
      {"far too many", signed_body.size() + 5 * kDownloadChunkBytes, Framing::content_length,
       kExceeds},
      {"too many, chunked", signed_body.size() + 1000, Framing::chunked, kExceeds},
      {"too few", signed_body.size() - 1, Framing::content_length, kMismatch},
      {"too few, until close", signed_body.size() - 70'000, Framing::until_close, kMismatch},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The sent body starts with the signed bytes, so only its length is wrong.
    const std::string sent = signed_body + test::patterned_bytes(c.sent, 7);
    // With 300,000 signed bytes, a c.sent of 300,001 keeps one byte of the added pattern, while
    // 299,999 cuts inside the signed bytes and leaves a true prefix of them.
    const std::string body = sent.substr(0, c.sent);
    // Every chunk is due for an event, so the last event tells what was accepted.
    SteppingClock clock(kProgressInterval);
    ProgressRecorder sink;
    const fs::path destination = dir_.path() / c.name;
    Reply reply = Reply::text(200, body);
    reply.framing = c.framing;

    auto result = download(reply, package, sink, clock, destination);

    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.text);
    const std::string written = test::read_file(destination);
    EXPECT_TRUE(is_prefix_of(written, body));
    ASSERT_FALSE(sink.events.empty());
    // Ties the reported count to the file: a chunk that was counted but not written, or written
    // but not counted, would make the two differ.
    EXPECT_EQ(sink.events.back().received, written.size());
    if (c.text == kExceeds) {
      // Everything before the crossing chunk, nothing of it.
      EXPECT_LE(written.size(), package.bytes);
      // A chunk holds at most kDownloadChunkBytes, so if the next one would pass 300,000, more
      // than 300,000 minus one chunk must already be in the file. The subtraction is unsigned and
      // needs a signed size of at least one chunk.
      EXPECT_GT(written.size(), package.bytes - kDownloadChunkBytes);
    } else {
      EXPECT_EQ(written, body);
    }
  }
}

TEST_F(DownloadPackage, DigestMustMatchByteForByte) {
  const std::string body = test::patterned_bytes(100'000);
  std::string tampered = body;
  // Changes one bit and keeps the length, so the size check cannot catch it and only the digest
  // can.
  tampered[54'321] ^= 0x01;
  std::string upper_case_digest = test::sha256_hex(body);
  // The bytes are right here and only the letters of the digest change case, so this pins the
  // comparison as case-sensitive.
  for (char& c : upper_case_digest)
    c = static_cast<char>(std::toupper(c));
  const struct {
    const char* name;
    std::string sent;
    std::string digest;
  } cases[] = {
      {"one bit flipped", tampered, test::sha256_hex(body)},
      {"digest in upper case", body, upper_case_digest},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SteppingClock frozen;
    ProgressRecorder sink;
    Package package = package_for(body);
    package.sha256 = c.digest;
    const fs::path destination = dir_.path() / c.name;

    auto result = download(Reply::text(200, c.sent), package, sink, frozen, destination);

    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), kMismatch);
    // The rejected file stays on disk in full, so the returned result, not the presence of the
    // file, tells whether the package is good.
    EXPECT_EQ(test::read_file(destination), c.sent);
  }
}

TEST_F(DownloadPackage, NeverOpensAnExistingFile) {
  const std::string body = test::patterned_bytes(1000);
  test::write_file(destination_, "already here");
  // The link points to a name that does not exist. Opening it with plain creation would follow the
  // link and create link-target, which the last check of this test would notice.
  fs::create_symlink(dir_.path() / "link-target", dir_.path() / "link");
  const struct {
    fs::path destination;
    std::string text;
  } cases[] = {
      {destination_, "File exists (os error 17)"},
      {dir_.path() / "link", "File exists (os error 17)"},
      {dir_.path() / "missing" / "package.run", "No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    SteppingClock frozen;
    ProgressRecorder sink;
    auto result = download(Reply::text(200, body), package_for(body), sink, frozen, c.destination);
    ASSERT_FALSE(result.has_value()) << c.destination;
    EXPECT_EQ(result.error(), c.text);
    // Even with a frozen clock a finished body gives one event, so an empty list shows that the
    // download stopped before accepting it.
    EXPECT_TRUE(sink.events.empty());
  }
  EXPECT_EQ(test::read_file(destination_), "already here");
  EXPECT_FALSE(fs::exists(dir_.path() / "link-target"));
}

// Events come at least kProgressInterval apart by the progress clock, and each one as soon as it
// is due: with readings 50 ms apart that is every third chunk.
TEST_F(DownloadPackage, ProgressIsThrottledByTheProgressClock) {
  const std::string body = test::patterned_bytes(2 << 20);
  SteppingClock clock(50ms);
  ProgressRecorder sink(clock);
  Reply reply = Reply::text(200, body);
  reply.chunk_size = 8192;

  auto result = download(reply, package_for(body), sink, clock);

  ASSERT_TRUE(result.has_value()) << result.error();
  // Fewer events would leave the loop below with little more than the final one, whose gap is not
  // fixed.
  ASSERT_GE(sink.events.size(), 3u);
  EXPECT_EQ(sink.events.back().received, body.size());
  // The clock starts at 50 ms and the chunks read 100, 150 and 200 ms, so the first event comes at
  // 200 and the next at 350. The 150 ms gap holds only while kProgressInterval is above 100 ms and
  // not above 150 ms.
  auto previous = MonotonicClock::time_point{} + 50ms;  // the reading that started the clock
  for (std::size_t i = 0; i < sink.events.size(); ++i) {
    const auto gap = sink.times[i] - previous;
    if (i + 1 < sink.events.size()) {
      EXPECT_EQ(gap, 150ms) << "event " << i;
    } else {
      // The completing event does not wait for the interval, so its gap may be shorter.
      EXPECT_LE(gap, 150ms);
    }
    if (i > 0) {
      EXPECT_GT(sink.events[i].received, sink.events[i - 1].received);
    }
    previous = sink.times[i];
  }
}

// While nothing arrives nothing is reported; the first chunk after a pause is reported at once.
// The server sends the first piece together with the head, just as the progress clock starts.
TEST_F(DownloadPackage, StalledDownloadReportsTheFirstChunkAfterEachPause) {
  constexpr std::size_t kPiece = 16'384;
  constexpr std::size_t kPieces = 4;
  const std::string body = test::patterned_bytes(kPiece * kPieces);
  ProgressRecorder sink;
  Reply reply = Reply::text(200, body);
  reply.chunk_size = kPiece;
  // Has to be longer than kProgressInterval, or the first chunk after a pause would not be due
  // yet.
  reply.chunk_pause = 500ms;

  auto result = download(reply, package_for(body), sink, MonotonicClock::steady());

  ASSERT_TRUE(result.has_value()) << result.error();
  std::vector<std::size_t> events_per_piece(kPieces);
  // Subtracting one puts the end of a piece into that piece: 16,384 gives index 0, 16,385 gives 1
  // and 65,536 gives 3.
  for (const auto& event : sink.events)
    ++events_per_piece[(event.received - 1) / kPiece];
  EXPECT_LE(events_per_piece[0], 1u);
  // For the last piece the one event is also the completing event, so that piece has to arrive as
  // a single chunk.
  for (std::size_t k = 1; k < kPieces; ++k)
    EXPECT_EQ(events_per_piece[k], 1u) << "piece " << k;
  ASSERT_FALSE(sink.events.empty());
  EXPECT_EQ(sink.events.back().received, body.size());
}

// A broken or stalled connection ends the download with the read failure's text; what was
// accepted before stays in the file.
TEST_F(DownloadPackage, FailedReadGivesTheReadFailureText) {
  const std::string body = test::patterned_bytes(300'000);
  const struct {
    const char* name;
    test::Cut cut;
  } cases[] = {
      {"connection dropped", test::Cut::drop},
      {"connection reset", test::Cut::reset},
      {"body stalls past the wait limit", test::Cut::stall},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SteppingClock clock(kProgressInterval);
    ProgressRecorder sink;
    const fs::path destination = dir_.path() / c.name;
    Reply reply = Reply::text(200, body);
    reply.cut = c.cut;
    reply.cut_after = 100'000;

    // The short time-out is for the stalling case, where the server neither sends more nor closes;
    // the other two cases end by themselves.
    auto result = download(reply, package_for(body), sink, clock, destination,
                           ClientLimits{.request_timeout = 500ms});

    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "request or response body error");
    const std::string written = test::read_file(destination);
    // Fewer than 100,000 bytes are allowed, because a reset can discard data that had arrived but
    // was not yet read.
    EXPECT_TRUE(is_prefix_of(written, body.substr(0, 100'000)));
    if (!sink.events.empty()) {
      EXPECT_EQ(sink.events.back().received, written.size());
    }
  }
}

TEST_F(DownloadPackage, FailedWriteGivesTheIoFailureTextAndKeepsWhatWasWritten) {
  const std::string body = test::patterned_bytes(300'000);
  SteppingClock frozen;
  ProgressRecorder sink;
  std::expected<void, std::string> result;
  {
    // The write that crosses the limit is cut short at 100,000 bytes and the next one fails with
    // EFBIG, so the file ends exactly at the limit. The block restores the old limit before the
    // checks run.
    test::FileSizeLimit limit(100'000);
    result = download(Reply::text(200, body), package_for(body), sink, frozen);
  }
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "File too large (os error 27)");
  EXPECT_EQ(test::read_file(destination_), body.substr(0, 100'000));
}

// The checked file is forced to the disk before it can run, and a disk that fails that says so.
TEST_F(DownloadPackage, FailedFlushGivesTheIoFailureTextAndKeepsTheCompleteFile) {
  const std::string body = test::patterned_bytes(300'000);
  SteppingClock frozen;
  ProgressRecorder sink;
  // A default expected holds success, so if the thread never assigned it the first check would
  // fail.
  std::expected<void, std::string> result;
  // The filter stays on its thread for good, so the whole download runs on one that ends here.
  // Joining before the checks also makes reading result free of a race.
  std::thread([&] {
    if (!test::fail_fsync_on_this_thread()) {
      result = std::unexpected("the kernel refused the seccomp filter");
      return;
    }
    result = download(Reply::text(200, body), package_for(body), sink, frozen);
  }).join();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "Input/output error (os error 5)");
  // Writes still work under the filter and only fsync fails, so all bytes are in the file although
  // the download reports an error.
  EXPECT_EQ(test::read_file(destination_), body);
}

// Asks the process to stop at the first bytes, as a termination signal would while a share is read.
class StopAtFirstBytes final : public ProgressSink {
 public:
  void emit(const Progress& progress) noexcept override {
    if (progress.received > 0) request_stop();
  }
};

[[noreturn]] void copy_and_stop() {
  test::TempDir dir;
  const std::string body = test::patterned_bytes(8 * kDownloadChunkBytes);
  test::write_file(dir.path() / "source.run", body);
  StopAtFirstBytes sink;
  // Every chunk is due for an event.
  SteppingClock clock{kProgressInterval};
  ProgressContext progress{sink, "robotics", clock, clock.now()};
  const auto result =
      copy_package(test::to_base_path(dir.path() / "source.run"),
                   test::to_base_path(dir.path() / "copy.run"), package_for(body), progress);
  const bool stopped = !result && result.error() == kInstallationStopped &&
                       fs::file_size(dir.path() / "copy.run") < body.size();
  std::_Exit(stopped ? 0 : 1);
}

// A copy from a folder or a share ends at its next chunk once a stop is requested, as a download
// does. The request cannot be taken back, so it is made in a child.
TEST(CopyPackageDeathTest, AStopEndsTheCopyAtTheNextChunk) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(copy_and_stop(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace morvex::core
