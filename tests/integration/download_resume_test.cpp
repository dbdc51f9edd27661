// Downloads whose connection breaks part way: the rest is asked for with a range request and
// appended when the server continues the same file, else the file starts again from zero.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/http/client.h"
#include "core/http/stop_request.h"
#include "core/install/download.h"
#include "tests/integration/progress_recorder.h"
#include "tests/integration/setup_program.h"
#include "tests/integration/test_bytes.h"
#include "tests/support/base_path.h"
#include "tests/support/https_test_server.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_pki.h"
#include "tests/support/test_socket.h"

namespace morvex::core {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::Cut;
using test::Framing;
using test::Header;
using test::ProgressRecorder;
using test::RecordedRequest;
using test::Reply;
using test::SteppingClock;

constexpr std::string_view kBodyError = "request or response body error";
constexpr std::string_view kMismatch =
    "Download did not match its signed checksum. Retry the installation.";
constexpr std::string_view kFinished = "finished";
constexpr std::size_t kSize = 600'000;
constexpr std::size_t kHalf = kSize / 2;
const std::string kTag = "\"v1\"";
const std::string kDate = "Mon, 14 Dec 2026 10:00:00 GMT";

Package package_for(const std::string& body) {
  return Package{"robotics", "linux-x64", "1.0.0", body.size(), test::sha256_hex(body)};
}

// The whole body, cut after kHalf bytes.
Reply dropped_at_half(const std::string& body, std::vector<Header> validators,
                      Cut cut = Cut::drop) {
  Reply reply = Reply::text(200, body);
  reply.headers = std::move(validators);
  reply.cut = cut;
  reply.cut_after = kHalf;
  return reply;
}

// What a server that honours ranges sends for "bytes=<from>-".
Reply rest_of(const std::string& body, std::size_t from, std::vector<Header> validators) {
  Reply reply = Reply::text(206, body.substr(from));
  reply.headers = std::move(validators);
  reply.headers.push_back({"Content-Range", "bytes " + std::to_string(from) + "-" +
                                                std::to_string(body.size() - 1) + "/" +
                                                std::to_string(body.size())});
  return reply;
}

// Bytes asked for by a "bytes=<n>-" range, or nothing.
std::optional<std::size_t> range_start(const RecordedRequest& request) {
  const auto range = request.header("Range");
  if (!range || !range->starts_with("bytes=") || !range->ends_with("-")) return std::nullopt;
  return std::stoull(range->substr(6, range->size() - 7));
}

class DownloadResume : public ::testing::Test {
 protected:
  // Serves the i-th request (from 0) with script(i, request).
  std::expected<void, std::string> download(
      std::function<Reply(int, const RecordedRequest&)> script, const Package& package,
      ClientLimits limits = {.request_timeout = 2s}) {
    auto count = std::make_shared<std::atomic<int>>(0);
    server_.route("/package", [script, count](const RecordedRequest& request) {
      return script((*count)++, request);
    });
    auto client = HttpClient::create(limits);
    if (!client) return std::unexpected("client: " + client.error());
    const std::string url = server_.url("/package");
    auto response = client->get(url);
    if (!response) return std::unexpected("request: " + response.error());
    ProgressContext progress{sink_, "robotics", clock_, clock_.now()};
    const Refetch refetch = [&](std::span<const std::string> headers) {
      if (unreachable_refetches_ > 0) {
        --unreachable_refetches_;
        return client->get(unreachable_url(), std::nullopt, headers);
      }
      return client->get(url, std::nullopt, headers);
    };
    return download_package(std::move(*response), test::to_base_path(destination_), package,
                            progress, refetch, DownloadRetry{.tries = 3, .first_pause = 10ms});
  }

  // The package's address on a loopback port where nothing listens any more.
  static std::string unreachable_url() {
    std::uint16_t port = 0;
    { [[maybe_unused]] const auto closed_at_once = test::listen_on_loopback(port); }
    return "https://127.0.0.1:" + std::to_string(port) + "/package";
  }

  // No event counts more than the file holds, and none goes past the total.
  void expect_progress_within_the_file(std::size_t total) {
    ASSERT_FALSE(sink_.events.empty());
    for (const auto& event : sink_.events) {
      EXPECT_LE(event.received, total);
      EXPECT_EQ(event.total, total);
    }
  }

  test::CleanNetworkEnv clean_env_;
  test::ScopedEnv trust_{"SSL_CERT_FILE", test::TestPki::shared().ca_file().string()};
  test::HttpsTestServer server_;
  test::TempDir dir_;
  fs::path destination_ = dir_.path() / "package.run";
  // Every chunk is due for an event, so the events show every byte count the file went through.
  SteppingClock clock_{kProgressInterval};
  ProgressRecorder sink_;
  // Re-requests that go to the unreachable address before the server is asked again.
  int unreachable_refetches_ = 0;
};

// However the connection breaks, the second request asks for exactly the bytes that are missing,
// guarded by the first response's validator, and the rest is appended.
TEST_F(DownloadResume, BrokenConnectionContinuesWithTheRestOfTheSameFile) {
  const std::string body = test::patterned_bytes(kSize);
  const struct {
    const char* name;
    std::vector<Header> validators;
    std::string if_range;
    Cut cut;
    int unreachable_refetches;
  } cases[] = {
      {"strong tag, dropped", {{"ETag", kTag}, {"Last-Modified", kDate}}, kTag, Cut::drop, 0},
      {"strong tag, reset", {{"ETag", kTag}}, kTag, Cut::reset, 0},
      {"strong tag, read times out", {{"ETag", kTag}}, kTag, Cut::stall, 0},
      {"weak tag, date", {{"ETag", "W/\"v1\""}, {"Last-Modified", kDate}}, kDate, Cut::drop, 0},
      {"date only", {{"Last-Modified", kDate}}, kDate, Cut::drop, 0},
      {"first re-request cannot connect", {{"ETag", kTag}}, kTag, Cut::drop, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    destination_ = dir_.path() / c.name;
    sink_.events.clear();
    unreachable_refetches_ = c.unreachable_refetches;
    const std::size_t before = server_.requests().size();

    auto result = download(
        [&](int i, const RecordedRequest& request) {
          if (i == 0) return dropped_at_half(body, c.validators, c.cut);
          return rest_of(body, range_start(request).value_or(0), c.validators);
        },
        package_for(body), ClientLimits{.request_timeout = 500ms});

    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_TRUE(test::read_file(destination_) == body);
    const auto requests = server_.requests();
    ASSERT_EQ(requests.size() - before, 2u);
    const RecordedRequest& second = requests.back();
    EXPECT_EQ(second.header("If-Range"), c.if_range);
    const auto start = range_start(second);
    ASSERT_TRUE(start.has_value());
    EXPECT_GT(*start, 0u);
    EXPECT_LE(*start, kHalf);
    if (c.cut == Cut::drop) {
      EXPECT_EQ(*start, kHalf);  // a closed connection loses nothing that was sent
    }
    // Counting goes on from where the file ended: never backwards, never twice.
    expect_progress_within_the_file(body.size());
    for (std::size_t i = 1; i < sink_.events.size(); ++i) {
      EXPECT_GE(sink_.events[i].received, sink_.events[i - 1].received);
    }
    EXPECT_EQ(sink_.events.back().received, body.size());
  }
}

// When the answer does not continue the same file, the file, the digest and the count start again
// from zero with the whole body; a 206 of something else is followed by a plain request.
TEST_F(DownloadResume, AnswerThatDoesNotContinueTheFileStartsAgainFromZero) {
  const std::string body = test::patterned_bytes(kSize);
  const std::vector<Header> tagged = {{"ETag", kTag}};
  const Reply whole = [&] {
    Reply reply = Reply::text(200, body);
    reply.headers = tagged;
    return reply;
  }();
  const struct {
    const char* name;
    std::vector<Header> first_validators;
    std::function<Reply(const RecordedRequest&)> second;
    std::size_t requests;
    bool ranged;
  } cases[] = {
      {"server ignores ranges", tagged, [&](const RecordedRequest&) { return whole; }, 2, true},
      {"file changed: 206 under another tag", tagged,
       [&](const RecordedRequest& r) {
         return rest_of(body, range_start(r).value_or(0), {{"ETag", "\"v2\""}});
       },
       3, true},
      {"206 without a validator", tagged,
       [&](const RecordedRequest& r) { return rest_of(body, range_start(r).value_or(0), {}); }, 3,
       true},
      {"206 for another range", tagged,
       [&](const RecordedRequest& r) {
         return rest_of(body, range_start(r).value_or(0) - 1, tagged);
       },
       3, true},
      {"no validator to resume with", {}, [&](const RecordedRequest&) { return whole; }, 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    destination_ = dir_.path() / c.name;
    sink_.events.clear();
    const std::size_t before = server_.requests().size();

    auto result = download(
        [&](int i, const RecordedRequest& request) {
          if (i == 0) return dropped_at_half(body, c.first_validators);
          if (i == 1) return c.second(request);
          return request.header("Range") ? Reply::text(400, "ranged again") : whole;
        },
        package_for(body));

    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_TRUE(test::read_file(destination_) == body);
    const auto requests = server_.requests();
    ASSERT_EQ(requests.size() - before, c.requests);
    EXPECT_EQ(requests[before + 1].header("Range").has_value(), c.ranged);
    if (c.requests == 3) {
      EXPECT_FALSE(requests.back().header("Range").has_value());
    }
    // The count went back to zero with the file and climbed again to the whole size.
    expect_progress_within_the_file(body.size());
    const auto zero = std::ranges::find(sink_.events, 0u, &test::RecordedProgress::received);
    ASSERT_NE(zero, sink_.events.end());
    EXPECT_GT(zero - sink_.events.begin(), 0);
    EXPECT_EQ(sink_.events.back().received, body.size());
  }
}

// After a restart the file being downloaded is the new one: its validator guards the next range,
// and a new file that came without one is asked for whole.
TEST_F(DownloadResume, AfterARestartTheNewFilesValidatorGuardsTheNextRange) {
  const std::string body = test::patterned_bytes(kSize);
  const struct {
    const char* name;
    std::vector<Header> new_validators;
    std::optional<std::string> third_if_range;
  } cases[] = {
      {"restarted under a new tag", {{"ETag", "\"v2\""}}, "\"v2\""},
      {"restarted under a date", {{"Last-Modified", kDate}}, kDate},
      {"restarted without a validator", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    destination_ = dir_.path() / c.name;
    const std::size_t before = server_.requests().size();

    auto result = download(
        [&](int i, const RecordedRequest& request) {
          if (i == 0) return dropped_at_half(body, {{"ETag", kTag}});
          if (i == 1) return dropped_at_half(body, c.new_validators);
          if (const auto start = range_start(request))
            return rest_of(body, *start, c.new_validators);
          Reply reply = Reply::text(200, body);
          reply.headers = c.new_validators;
          return reply;
        },
        package_for(body));

    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_TRUE(test::read_file(destination_) == body);
    const auto requests = server_.requests();
    ASSERT_EQ(requests.size() - before, 3u);
    EXPECT_EQ(requests[before + 1].header("If-Range"), kTag);
    EXPECT_EQ(requests[before + 2].header("If-Range"), c.third_if_range);
    EXPECT_EQ(range_start(requests[before + 2]),
              c.third_if_range ? std::optional<std::size_t>(kHalf) : std::nullopt);
  }
}

// A server that changed the file and honours If-Range sends the new file whole: it replaces the
// old bytes, and the signed digest still decides.
TEST_F(DownloadResume, ChangedFileIsDownloadedAgainAndStillCheckedAgainstTheSignedDigest) {
  const std::string body = test::patterned_bytes(kSize);
  const std::string changed = test::patterned_bytes(kSize, 9);

  auto result = download(
      [&](int i, const RecordedRequest&) {
        if (i == 0) return dropped_at_half(body, {{"ETag", kTag}});
        Reply reply = Reply::text(200, changed);
        reply.headers = {{"ETag", "\"v2\""}};
        return reply;
      },
      package_for(body));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), kMismatch);
  EXPECT_TRUE(test::read_file(destination_) == changed);
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].header("If-Range"), kTag);
}

// The bytes appended after a resume are hashed like the rest: a tampered rest is refused.
TEST_F(DownloadResume, DigestMismatchAfterAResumeIsRefused) {
  const std::string body = test::patterned_bytes(kSize);
  std::string tampered = body;
  tampered[kHalf + 1234] ^= 0x20;

  auto result = download(
      [&](int i, const RecordedRequest& request) {
        if (i == 0) return dropped_at_half(body, {{"ETag", kTag}});
        return rest_of(tampered, range_start(request).value_or(0), {{"ETag", kTag}});
      },
      package_for(body));

  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), kMismatch);
  EXPECT_EQ(server_.requests().size(), 2u);
  EXPECT_TRUE(test::read_file(destination_) == tampered);
}

// Only broken connections are tried again, a fixed number of times; the last failure is the one
// the user reads.
TEST_F(DownloadResume, FailuresThatAreNotABrokenConnectionEndTheDownloadAtOnce) {
  const std::string body = test::patterned_bytes(kSize);
  const std::vector<Header> tagged = {{"ETag", kTag}};
  const std::string url = server_.url("/package");
  const struct {
    const char* name;
    std::function<Reply(int)> reply;
    std::size_t requests;
    std::string text;
  } cases[] = {
      {"every try breaks; the last cannot even get a head",
       [&](int i) {
         if (i < 3) return dropped_at_half(body, tagged);
         return Reply{.stall_before_head = true};
       },
       4, "error sending request for url (" + url + ")"},
      {"every try breaks the same way", [&](int) { return dropped_at_half(body, tagged); }, 4,
       std::string(kBodyError)},
      {"status failure on a try",
       [&](int i) { return i == 0 ? dropped_at_half(body, tagged) : Reply::text(503, "busy"); }, 2,
       "HTTP status server error (503 Service Unavailable) for url (" + url + ")"},
      {"body too long on a try",
       [&](int i) {
         if (i == 0) return dropped_at_half(body, tagged);
         Reply reply = Reply::text(200, body + "x");
         reply.headers = tagged;
         return reply;
       },
       2, "Download exceeds the signed package size."},
      {"malformed body is not a broken connection",
       [&](int) {
         Reply reply{.raw = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n"};
         return reply;
       },
       1, "error decoding response body"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    destination_ = dir_.path() / c.name;
    const std::size_t before = server_.requests().size();

    auto result = download([&](int i, const RecordedRequest&) { return c.reply(i); },
                           package_for(body), ClientLimits{.request_timeout = 500ms});

    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.text);
    EXPECT_EQ(server_.requests().size() - before, c.requests);
  }
}

// The pause before each further try is twice the one before, taken from the download's clock.
TEST_F(DownloadResume, EachTryWaitsTwiceAsLongAsTheOneBefore) {
  const std::string body = test::patterned_bytes(kSize);
  auto result = download(
      [&](int, const RecordedRequest&) {
        return dropped_at_half(body, {{"ETag", kTag}});
      },
      package_for(body));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(clock_.pauses, (std::vector<std::chrono::milliseconds>{10ms, 20ms, 40ms}));
}

// Every byte of the file is on disk however the connection ended, or the server says so with a
// 416: the size and the digest decide, and nothing more is asked for. A 206 that ends cleanly
// short of the file is followed by a request for the rest, within the same tries.
TEST_F(DownloadResume, HeldBytesDecideWhenTheServerHasNothingMoreToSend) {
  const std::string body = test::patterned_bytes(kSize);
  const std::vector<Header> tagged = {{"ETag", kTag}};
  const auto whole_then_dropped = [&](Framing framing) {
    Reply reply = dropped_at_half(body, tagged);
    reply.framing = framing;
    reply.cut_after = kSize;
    return reply;
  };
  // A server that answers a range with at most cap bytes, ending each part cleanly.
  const auto capped = [&](std::size_t cap) {
    return [&, cap](int i, const RecordedRequest& request) {
      if (i == 0) return dropped_at_half(body, tagged);
      const std::size_t from = range_start(request).value_or(0);
      const std::size_t count = std::min(cap, kSize - from);
      Reply reply = Reply::text(206, body.substr(from, count));
      reply.headers = tagged;
      reply.headers.push_back({"Content-Range", "bytes " + std::to_string(from) + "-" +
                                                    std::to_string(from + count - 1) + "/" +
                                                    std::to_string(kSize)});
      return reply;
    };
  };
  const auto unsatisfiable = [&](std::size_t length) {
    Reply reply = Reply::text(416, "");
    reply.headers = {{"Content-Range", "bytes */" + std::to_string(length)}};
    return reply;
  };
  const struct {
    const char* name;
    std::function<Reply(int, const RecordedRequest&)> script;
    std::size_t requests;
    std::string outcome;
  } cases[] = {
      {"chunked body without its last chunk",
       [&](int i, const RecordedRequest&) {
         return i == 0 ? whole_then_dropped(Framing::chunked) : unsatisfiable(kSize);
       },
       1, std::string(kFinished)},
      {"TLS closed without close_notify",
       [&](int i, const RecordedRequest&) {
         return i == 0 ? whole_then_dropped(Framing::until_close) : unsatisfiable(kSize);
       },
       1, std::string(kFinished)},
      {"206 parts capped by the server", capped(kSize / 4), 3, std::string(kFinished)},
      {"capped parts that outlast the tries", capped(kSize / 10), 4, std::string(kMismatch)},
      {"416: the held bytes are the server's whole file",
       [&](int i, const RecordedRequest&) {
         return i == 0 ? dropped_at_half(body, tagged) : unsatisfiable(kHalf);
       },
       2, std::string(kMismatch)},
      {"416 for a file of another length",
       [&](int i, const RecordedRequest&) {
         return i == 0 ? dropped_at_half(body, tagged) : unsatisfiable(kSize);
       },
       2,
       "HTTP status client error (416 Range Not Satisfiable) for url (" + server_.url("/package") +
           ")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    destination_ = dir_.path() / c.name;
    const std::size_t before = server_.requests().size();

    auto result = download(c.script, package_for(body));

    EXPECT_EQ(result ? std::string(kFinished) : result.error(), c.outcome);
    if (result) {
      EXPECT_TRUE(test::read_file(destination_) == body);
    }
    EXPECT_EQ(server_.requests().size() - before, c.requests);
  }
}

// Notes the first bytes, and asks the process to stop then when told to, as a termination signal
// would.
class StopOnFirstBytes final : public ProgressSink {
 public:
  explicit StopOnFirstBytes(bool request_here) : request_here_(request_here) {}

  void emit(const Progress& progress) noexcept override {
    if (progress.received == 0) return;
    arrived.store(true);
    if (request_here_) request_stop();
  }

  std::atomic<bool> arrived{false};

 private:
  bool request_here_;
};

constexpr auto kStopRequestTimeout = 30s;
// Far below the request time limit and below the pauses libcurl's own timers leave a waiting
// transfer, far above the interval at which a waiting transfer looks.
constexpr auto kStopBound = 3s;

// Downloads from a server that stalls half way while the process is asked to stop, from the
// download's own thread at its first bytes or from another thread while the transfer waits, and
// ends with 0 when the download failed soon after, without asking the server again.
[[noreturn]] void download_and_stop(bool from_another_thread) {
  test::CleanNetworkEnv clean_env;
  test::ScopedEnv trust{"SSL_CERT_FILE", test::TestPki::shared().ca_file().string()};
  test::HttpsTestServer server;
  test::TempDir dir;
  const std::string body = test::patterned_bytes(kSize);
  server.route("/package", [&](const RecordedRequest&) {
    return dropped_at_half(body, {{"ETag", kTag}}, Cut::stall);
  });
  auto client = HttpClient::create({.request_timeout = kStopRequestTimeout});
  if (!client) std::_Exit(2);
  const std::string url = server.url("/package");
  auto response = client->get(url);
  if (!response) std::_Exit(3);
  StopOnFirstBytes sink(!from_another_thread);
  SteppingClock clock{kProgressInterval};
  ProgressContext progress{sink, "robotics", clock, clock.now()};
  int asked_again = 0;
  const Refetch refetch = [&](std::span<const std::string> headers) {
    ++asked_again;
    return client->get(url, std::nullopt, headers);
  };
  std::atomic<std::chrono::steady_clock::time_point> requested{std::chrono::steady_clock::now()};
  std::thread stopper;
  if (from_another_thread) {
    stopper = std::thread([&] {
      while (!sink.arrived.load())
        std::this_thread::sleep_for(10ms);
      // Long enough for the transfer to be waiting on the stalled server.
      std::this_thread::sleep_for(500ms);
      requested.store(std::chrono::steady_clock::now());
      request_stop();
    });
  }
  auto result = download_package(std::move(*response),
                                 test::to_base_path(dir.path() / "package.run"), package_for(body),
                                 progress, refetch, DownloadRetry{.tries = 3, .first_pause = 10ms});
  const auto ended = std::chrono::steady_clock::now();
  if (stopper.joinable()) stopper.join();
  const bool soon = ended - requested.load() < kStopBound;
  // Without unwinding or static destructors: the server's threads are still running.
  std::_Exit(!result && asked_again == 0 && soon ? 0 : 1);
}

// A stop request ends the transfer in flight like a broken connection, whichever thread makes it,
// within a bound far below the request time limit; a process that is ending must not ask the
// server again. The request cannot be taken back, so it is made in a child.
TEST(DownloadResumeDeathTest, StopRequestEndsTheDownloadWithoutAskingAgain) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const bool from_another_thread : {false, true}) {
    SCOPED_TRACE(from_another_thread ? "from another thread" : "from the download's thread");
    EXPECT_EXIT(download_and_stop(from_another_thread), ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace
}  // namespace morvex::core
