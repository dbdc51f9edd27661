// The shell's executors and answers: what commands rely on to never block and answer once.
#include <gtest/gtest.h>

#include <atomic>
#include <semaphore>
#include <stdexcept>
#include <thread>

#include "shell/app_handle.h"
#include "shell/detail/thread_pool.h"
#include "shell/responder.h"
#include "tests/shell/app_fixture.h"

namespace morvex::shell::detail {
namespace {

using namespace std::chrono_literals;

TEST(AppState, IsFoundByItsTypeAndATypeNeverManagedIsAFailureValue) {
  StateRegistry states;
  const auto counter = std::make_shared<int>(7);
  ASSERT_TRUE(states.manage(counter));
  EXPECT_FALSE(states.manage(std::make_shared<int>(8)));
  const AppHandle app = test::headless_app(std::move(states), nullptr);

  const auto found = app.state<int>();
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(&found->get(), counter.get());
  const auto missing = app.state<std::string>();
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "state not managed by the app");
}

// Checks the parts that run commands and deliver their results: the thread pool, spawn_blocking,
// the Responder and the event bus. A job's result or exception travels to its continuation as a
// JobOutcome, and a Responder gives its sink one answer even if it is dropped. Work on other
// threads is awaited by polling with eventually or through promises, while the Responder and
// EventBus tests check their results directly.
TEST(ThreadPool, GrowsOnDemandUpToItsCapAndRetiresIdleThreads) {
  ThreadPool pool(3, 50ms);
  std::counting_semaphore<8> release(0);
  std::atomic<int> running = 0;
  std::atomic<int> done = 0;
  for (int i = 0; i < 8; ++i) {
    pool.post([&] {
      ++running;
      // Keeps the thread busy, so the first three tasks occupy the whole pool and the other five
      // must wait in the queue.
      release.acquire();
      ++done;
    });
  }
  ASSERT_TRUE(test::eventually([&] { return running == 3; }));
  EXPECT_EQ(pool.thread_count(), 3U);
  // One permit for each of the eight tasks, so the queued ones pass through without blocking
  // again.
  release.release(8);
  ASSERT_TRUE(test::eventually([&] { return done == 8; }));
  // An idle thread may go after 50 ms, far within the time eventually allows.
  EXPECT_TRUE(test::eventually([&] { return pool.thread_count() == 0; }));

  // And it comes back when there is work again.
  std::atomic<bool> ran = false;
  pool.post([&] { ran = true; });
  EXPECT_TRUE(test::eventually([&] { return ran.load(); }));
}

TEST(ThreadPool, ATaskThatThrowsLosesOnlyItself) {
  // With a cap of one thread, the second task can run only if the pool survives the first one's
  // exception.
  ThreadPool pool(1, 1s);
  std::atomic<int> ran = 0;
  pool.post([] { throw std::runtime_error("task fault"); });
  pool.post([&] { ++ran; });
  EXPECT_TRUE(test::eventually([&] { return ran == 1; }));
}

TEST(ThreadPool, DestructionRunsWhatIsQueued) {
  // Outlives the pool, whose tasks still write to it during destruction.
  std::atomic<int> ran = 0;
  {
    ThreadPool pool(1, 1s);
    for (int i = 0; i < 5; ++i) {
      pool.post([&] {
        std::this_thread::sleep_for(1ms);
        ++ran;
      });
    }
  }
  // Read without waiting: the destructor must return only after all five tasks have run.
  EXPECT_EQ(ran, 5);
}

TEST(SpawnBlocking, ContinuesOnTheExecutorWithTheJobsResultOrItsAbnormalEnd) {
  const AppHandle app = test::headless_app({}, nullptr);
  std::promise<std::pair<JobOutcome<int>, std::thread::id>> first;
  // The continuation records its own thread, which must not be the one that called spawn_blocking.
  app.spawn_blocking([] { return 42; },
                     [&](JobOutcome<int> outcome) {
                       first.set_value({std::move(outcome), std::this_thread::get_id()});
                     });
  auto [value, thread] = first.get_future().get();
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(*value, 42);
  EXPECT_NE(thread, std::this_thread::get_id());

  std::promise<JobOutcome<int>> second;
  app.spawn_blocking([]() -> int { throw std::logic_error("broken invariant"); },
                     [&](JobOutcome<int> outcome) { second.set_value(std::move(outcome)); });
  const auto aborted = second.get_future().get();
  ASSERT_FALSE(aborted.has_value());
  EXPECT_EQ(aborted.error().description, "The job ended abnormally: broken invariant");

  std::promise<JobOutcome<int>> third;
  // A thrown int carries no text, so the description ends after the fixed sentence instead of
  // adding a reason as above.
  app.spawn_blocking([]() -> int { throw 7; },
                     [&](JobOutcome<int> outcome) { third.set_value(std::move(outcome)); });
  EXPECT_EQ(third.get_future().get().error().description, "The job ended abnormally.");
}

TEST(Responder, AnswersExactlyOnceEvenWhenDropped) {
  std::vector<std::pair<bool, std::string>> answers;
  const auto sink = [&](bool ok, std::string json) { answers.emplace_back(ok, std::move(json)); };
  {
    Responder answered(sink);
    // The moved-from responder must not answer when it is destroyed, or the sink would see a third
    // entry.
    Responder moved_to = std::move(answered);
    std::move(moved_to).resolve(Json{{"a", 1}});
    std::move(moved_to).reject("again");
  }
  { Responder dropped(sink); }
  ASSERT_EQ(answers.size(), 2U);
  EXPECT_EQ(answers[0], std::make_pair(true, std::string(R"({"a":1})")));
  EXPECT_EQ(answers[1],
            std::make_pair(false, std::string(R"("the call ended without an answer")")));
}

TEST(Responder, InvalidUtf8InAFailureTextIsReplacedNotThrown) {
  std::string answer;
  Responder([&](bool, std::string json) {
    // The byte FF cannot occur in UTF-8, so U+FFFD takes its place, which is EF BF BD when
    // encoded.
    answer = std::move(json);
  }).reject(std::string("bad \xff reason"));
  EXPECT_EQ(answer, "\"bad \xEF\xBF\xBD reason\"");
}

TEST(EventBus, AListenerThatThrowsDoesNotKeepTheEventFromOthers) {
  EventBus bus;
  std::vector<std::string> heard;
  bus.listen("x", [](const Event&) { throw std::runtime_error("listener fault"); });
  const ListenerId second =
      bus.listen("x", [&](const Event& e) { heard.push_back(to_text(e.payload)); });
  bus.listen("y", [&](const Event&) { heard.push_back("wrong event"); });
  bus.emit("x", 1);
  bus.unlisten(second);
  // Only the throwing listener is left for x, so "2" is not heard.
  bus.emit("x", 2);
  EXPECT_EQ(heard, (std::vector<std::string>{"1"}));
}

}  // namespace
}  // namespace morvex::shell::detail
