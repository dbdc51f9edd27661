// The single-instance guard with real named mutexes and message-only windows. A second start
// is another thread here: a mutex held by a thread counts as held for every other thread.
#include "shell/single_instance.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

namespace morvex::shell {
namespace {

using namespace std::chrono_literals;

// Goes into dwData of the hand-built WM_COPYDATA messages below; the same value plus one serves as
// the wrong tag.
constexpr ULONG_PTR HANDOVER_TAG = 0x4D565831;

// The process ID keeps test processes that run at the same time apart, and the counter keeps the
// tests within one process apart, so no test meets a mutex or window that belongs to another.
std::string unique_identifier() {
  static std::atomic<int> next{0};
  return "com.morvex.installer-test-" + std::to_string(GetCurrentProcessId()) + "-" +
         std::to_string(next++);
}

// Claims on another thread because a Windows mutex can be taken again by the thread that already
// owns it, so a second claim on the test's own thread would not look like a second start. get()
// blocks until the claim is done, which keeps the captured references valid.
std::expected<InstanceClaim, std::string> claim_elsewhere(const std::string& identifier,
                                                          const SecondStart& start) {
  return std::async(std::launch::async, [&] { return claim_instance(identifier, start); }).get();
}

// Claims on the calling thread, so the test's own thread plays the running instance.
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
  running.listen([&](SecondStart start) { received.set_value(std::move(start)); });

  // The arguments cover what a careless encoding would damage: backslashes, spaces inside one
  // argument and non-ASCII UTF-8 ("ünï").
  const SecondStart second{{"C:\\Program Files\\Morvex\\morvex-installer.exe", "--flag",
                            "with space", "\xc3\xbcn\xc3\xaf"},
                           "C:\\Users\\user"};
  const auto claim = claim_elsewhere(identifier, second);
  ASSERT_TRUE(claim) << claim.error();
  EXPECT_TRUE(std::holds_alternative<HandedOver>(*claim));

  auto future = received.get_future();
  // The wait is bounded, so a callback that never comes fails the test instead of hanging it.
  ASSERT_EQ(future.wait_for(5s), std::future_status::ready);
  const SecondStart got = future.get();
  EXPECT_EQ(got.args, second.args);
  EXPECT_EQ(got.cwd, second.cwd);
}

TEST(SingleInstance, WhenTheRunningInstanceEndsTheNextStartRuns) {
  const std::string identifier = unique_identifier();
  {
    // The inner scope destroys the guard before the next claim. That claim comes from another
    // thread, so its success shows that the mutex was released and not merely taken again by its
    // owner.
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

  // orphan is still in scope here, so this success cannot come from its destructor having released
  // anything.
  const auto claim = claim_instance(identifier, {});
  ASSERT_TRUE(claim) << claim.error();
  EXPECT_TRUE(std::holds_alternative<InstanceGuard>(*claim));
}

TEST(SingleInstance, ARunningInstanceThatNeverListensIsReportedNotJoined) {
  const std::string identifier = unique_identifier();
  InstanceGuard running = claim_running(identifier);
  // listen() was never called on the running guard, so the second start must get an error: neither
  // a guard of its own nor a false HandedOver.
  const auto claim = claim_elsewhere(identifier, {});
  ASSERT_FALSE(claim);
  EXPECT_EQ(claim.error(), "another instance is running but does not answer");
}

TEST(SingleInstance, OnlyAWellFormedHandOverReachesTheRunningInstance) {
  const std::string identifier = unique_identifier();
  InstanceGuard running = claim_running(identifier);
  std::atomic<int> received{0};
  running.listen([&](SecondStart) { ++received; });
  // Widening char by char is enough because the identifier is plain ASCII.
  const std::wstring name(identifier.begin(), identifier.end());
  // Message-only windows are found only under HWND_MESSAGE. The identifier is the window title,
  // which picks out this test's window among others of the same class.
  const HWND window = FindWindowExW(HWND_MESSAGE, nullptr, L"MorvexSingleInstance", name.c_str());
  ASSERT_NE(window, nullptr);

  struct Message {
    ULONG_PTR tag;
    std::string data;
  };
  // The cases are, in order: a wrong tag on a well-formed body, text that is not JSON, args that
  // is no array, an argument that is no string, a missing cwd, and a body of 262145 bytes, one
  // more than 256 KiB.
  const Message refused[] = {
      {HANDOVER_TAG + 1, R"({"args":[],"cwd":"C:\\"})"},
      {HANDOVER_TAG, "not json"},
      {HANDOVER_TAG, R"({"args":"x","cwd":"C:\\"})"},
      {HANDOVER_TAG, R"({"args":[1],"cwd":"C:\\"})"},
      {HANDOVER_TAG, R"({"args":[]})"},
      {HANDOVER_TAG, std::string(256 * 1024 + 1, ' ')},
  };
  for (const auto& message : refused) {
    SCOPED_TRACE(message.data.substr(0, 40));
    COPYDATASTRUCT data{message.tag, static_cast<DWORD>(message.data.size()),
                        const_cast<char*>(message.data.data())};
    // Starts as TRUE so that the FALSE expected below can only have come from the window's reply.
    DWORD_PTR result = TRUE;
    // A return of 0 means that the send failed or timed out, which is different from a refusal; a
    // refusal is a delivered message whose result is FALSE.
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
  // There is no wait here, unlike in the first test: the callback must already have run by the
  // time the second start is told HandedOver.
  EXPECT_EQ(received, 1);
}

}  // namespace
}  // namespace morvex::shell
