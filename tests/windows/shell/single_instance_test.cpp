// The single-instance guard with real named mutexes and message-only windows. A second start
// is another thread here: a mutex held by a thread counts as held for every other thread.
#include "shell/detail/single_instance.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace morvex::shell::detail {
namespace {

using namespace std::chrono_literals;

// Has to equal the tag that the running instance accepts. Otherwise the malformed messages below
// would be refused for their tag, and their contents would go untested.
constexpr ULONG_PTR kHandoverTag = 0x4D565831;

// Named mutexes are visible to other processes. The process id separates test programs running at
// once and the counter separates calls within one: process 4242 gets names ending in -4242-0, then
// -4242-1.
std::string unique_identifier() {
  static std::atomic<int> next{0};
  return "com.morvex.installer-test-" + std::to_string(GetCurrentProcessId()) + "-" +
         std::to_string(next++);
}

// A Windows mutex can be taken again by the thread that already holds it, so a second claim has to
// come from another thread to meet resistance. get() waits for the result, which keeps the
// captured references valid.
std::expected<InstanceClaim, std::string> claim_elsewhere(const std::string& identifier,
                                                          const SecondStart& start) {
  return std::async(std::launch::async, [&] { return claim_instance(identifier, start); }).get();
}

// The mutex belongs to the calling thread, so the guard should also be destroyed there. If the
// claim was handed over instead, std::get throws and the test ends.
InstanceGuard claim_running(const std::string& identifier) {
  auto claim = claim_instance(identifier, {});
  EXPECT_TRUE(claim) << claim.error();
  EXPECT_TRUE(std::holds_alternative<InstanceGuard>(*claim));
  return std::move(std::get<InstanceGuard>(*claim));
}

TEST(SingleInstance, ALaterStartHandsItsArgumentsAndDirectoryToTheRunningOne) {
  const std::string identifier = unique_identifier();
  InstanceGuard running = claim_running(identifier);
  std::promise<SecondStart> received;
  // The test thread blocks without running a message loop, so the callback has to come on another
  // thread; the promise carries the arguments across.
  running.listen([&](SecondStart start) { received.set_value(std::move(start)); });

  // The arguments include spaces, backslashes and UTF-8 beyond ASCII, which must all survive the
  // hand-over unchanged.
  const SecondStart second{{"C:\\Program Files\\Morvex\\morvex-installer.exe", "--flag",
                            "with space", "\xc3\xbcn\xc3\xaf"},
                           "C:\\Users\\user"};
  const auto claim = claim_elsewhere(identifier, second);
  ASSERT_TRUE(claim) << claim.error();
  EXPECT_TRUE(std::holds_alternative<HandedOver>(*claim));

  auto future = received.get_future();
  // The limit turns a lost hand-over into a failure instead of a test that hangs.
  ASSERT_EQ(future.wait_for(5s), std::future_status::ready);
  const SecondStart got = future.get();
  EXPECT_EQ(got.args, second.args);
  EXPECT_EQ(got.cwd, second.cwd);
}

TEST(SingleInstance, WhenTheRunningInstanceEndsTheNextStartRuns) {
  const std::string identifier = unique_identifier();
  {
    // The block destroys the guard on the thread that claimed it, before the next claim is made.
    InstanceGuard running = claim_running(identifier);
    running.listen([](SecondStart) {});
  }
  const auto claim = claim_elsewhere(identifier, {});
  ASSERT_TRUE(claim) << claim.error();
  EXPECT_TRUE(std::holds_alternative<InstanceGuard>(*claim));
}

TEST(SingleInstance, AnInstanceThatEndedWithoutLettingGoIsReplaced) {
  const std::string identifier = unique_identifier();
  // The owning thread ends while the guard lives on: the mutex is abandoned, as by a crash.
  auto orphan = claim_elsewhere(identifier, {});
  ASSERT_TRUE(orphan) << orphan.error();
  ASSERT_TRUE(std::holds_alternative<InstanceGuard>(*orphan));

  // Waiting on an abandoned mutex still gives the waiter ownership, though with a result of its
  // own; the claim must count that as success. The orphan guard is still alive here.
  const auto claim = claim_instance(identifier, {});
  ASSERT_TRUE(claim) << claim.error();
  EXPECT_TRUE(std::holds_alternative<InstanceGuard>(*claim));
}

// A running instance holds the mutex from its first moment but takes hand-overs only once its
// window is up; a later start meanwhile is never a failure.
TEST(SingleInstance, ALaterStartWaitsForAStartingInstanceAndEndsQuietlyIfItStaysSilent) {
  const std::string identifier = unique_identifier();
  InstanceGuard running = claim_running(identifier);
  std::promise<SecondStart> received;
  // Runs in the background because the claim has to be waiting already while this thread delays
  // the call to listen.
  auto handed = std::async(std::launch::async, [&] {
    return claim_instance(identifier, {{"late"}, "C:\\"});
  });
  // Longer than a later start used to wait.
  std::this_thread::sleep_for(6s);
  running.listen([&](SecondStart start) { received.set_value(std::move(start)); });
  // Collected only after listen: until then nobody takes the hand-over, and the claim would go on
  // waiting.
  const auto claim = handed.get();
  ASSERT_TRUE(claim) << claim.error();
  EXPECT_TRUE(std::holds_alternative<HandedOver>(*claim));
  auto future = received.get_future();
  ASSERT_EQ(future.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(future.get().args, std::vector<std::string>{"late"});

  // A fresh identifier, so that the instance already listening above cannot answer.
  const std::string silent_identifier = unique_identifier();
  InstanceGuard silent = claim_running(silent_identifier);
  // This guard never listens, so the wait of 500 ms runs out. The result is still HandedOver,
  // which therefore tells a start to end but does not prove that its arguments arrived.
  const auto quiet = std::async(std::launch::async, [&] {
                       return claim_instance(silent_identifier, {}, 500ms);
                     }).get();
  ASSERT_TRUE(quiet) << quiet.error();
  EXPECT_TRUE(std::holds_alternative<HandedOver>(*quiet));
}

TEST(SingleInstance, AStartTakesOverWhenTheInstanceItWaitsForEnds) {
  const std::string identifier = unique_identifier();
  std::promise<void> claimed;
  // The mutex belongs to the thread that took it, so that thread also lets it go.
  auto owner = std::async(std::launch::async, [&] {
    InstanceGuard running = claim_running(identifier);
    claimed.set_value();
    std::this_thread::sleep_for(1s);
  });
  // Without this wait the claim below could take the mutex first, and there would be nothing to
  // take over.
  claimed.get_future().wait();
  const auto claim = claim_instance(identifier, {});
  owner.get();
  ASSERT_TRUE(claim) << claim.error();
  EXPECT_TRUE(std::holds_alternative<InstanceGuard>(*claim));
}

TEST(SingleInstance, OnlyAWellFormedHandOverReachesTheRunningInstance) {
  const std::string identifier = unique_identifier();
  InstanceGuard running = claim_running(identifier);
  // Atomic because the callback runs on another thread than the checks.
  std::atomic<int> received{0};
  running.listen([&](SecondStart) { ++received; });
  // Widening character by character is right only because the identifier is plain ASCII.
  const std::wstring name(identifier.begin(), identifier.end());
  // Message-only windows are not found among the top-level ones; they have to be searched for
  // under HWND_MESSAGE. The window's title is the identifier.
  const HWND window = FindWindowExW(HWND_MESSAGE, nullptr, L"MorvexSingleInstance", name.c_str());
  ASSERT_NE(window, nullptr);

  struct Message {
    ULONG_PTR tag;
    std::string data;
  };
  // Each entry breaks one rule: a wrong tag on valid JSON, text that is not JSON, args that is no
  // list, a list item that is no string, a missing cwd, 262,145 bytes where 256 KiB is 262,144,
  // and arrays nested 100,000 deep, which could exhaust the stack of a recursive parser.
  const Message refused[] = {
      {kHandoverTag + 1, R"({"args":[],"cwd":"C:\\"})"},
      {kHandoverTag, "not json"},
      {kHandoverTag, R"({"args":"x","cwd":"C:\\"})"},
      {kHandoverTag, R"({"args":[1],"cwd":"C:\\"})"},
      {kHandoverTag, R"({"args":[]})"},
      {kHandoverTag, std::string(256 * 1024 + 1, ' ')},
      {kHandoverTag,
       R"({"args":)" + std::string(100'000, '[') + std::string(100'000, ']') + R"(,"cwd":"C:\\"})"},
  };
  for (const auto& message : refused) {
    // Cut to 40 characters, or the long messages would flood the output of a failure.
    SCOPED_TRACE(message.data.substr(0, 40));
    COPYDATASTRUCT data{message.tag, static_cast<DWORD>(message.data.size()),
                        const_cast<char*>(message.data.data())};
    // Starts as TRUE, so the FALSE expected below can only come from the window's answer.
    DWORD_PTR result = TRUE;
    // Zero would mean that no answer came within 5 seconds, which differs from an answer of FALSE.
    ASSERT_NE(SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                                  SMTO_ABORTIFHUNG, 5000, &result),
              0);
    EXPECT_EQ(result, static_cast<DWORD_PTR>(FALSE));
  }
  EXPECT_EQ(received, 0);

  // The guard still serves a real start afterwards.
  const auto claim = claim_elsewhere(identifier, {{"a"}, "C:\\"});
  ASSERT_TRUE(claim) << claim.error();
  EXPECT_TRUE(std::holds_alternative<HandedOver>(*claim));
  // Read without waiting, so this relies on the callback having run by the time the claim returns.
  // Exactly 1 also shows that no refused message was delivered late.
  EXPECT_EQ(received, 1);
}

}  // namespace
}  // namespace morvex::shell::detail
