// The main thread's task queue, with the event loop played by the test: a wake is a message the
// loop will dispatch, and a task may run a nested loop as a modal window move does.
#include "shell/detail/task_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morvex::shell::detail {
namespace {

class TaskQueueTest : public ::testing::Test {
 protected:
  // Dispatches the wakes posted so far and those posted meanwhile, as a message loop does.
  void dispatch_wakes() {
    while (wakes_ > 0) {
      --wakes_;
      queue_.run();
    }
  }

  Task record(std::string name) {
    return [this, name = std::move(name)] { ran_.push_back(name); };
  }

  int wakes_ = 0;
  TaskQueue queue_{[this] {
    ++wakes_;
    return true;
  }};
  std::vector<std::string> ran_;
};

TEST_F(TaskQueueTest, ManyTasksShareOneWakeAndRunInPostingOrder) {
  for (const char* name : {"a", "b", "c"})
    queue_.post(record(name));
  EXPECT_EQ(wakes_, 1);
  dispatch_wakes();
  EXPECT_EQ(ran_, (std::vector<std::string>{"a", "b", "c"}));
  queue_.post(record("d"));
  EXPECT_EQ(wakes_, 1);
  dispatch_wakes();
  EXPECT_EQ(ran_.back(), "d");
}

TEST_F(TaskQueueTest, ANestedLoopGoesOnInPostingOrder) {
  // "a" runs a modal loop; "b" and "c" were queued behind it, and "d" arrives during the loop.
  queue_.post([this] {
    ran_.push_back("a");
    queue_.post(record("d"));
    dispatch_wakes();
    ran_.push_back("a ends");
  });
  queue_.post(record("b"));
  queue_.post(record("c"));
  dispatch_wakes();
  EXPECT_EQ(ran_, (std::vector<std::string>{"a", "b", "c", "d", "a ends"}));
}

TEST_F(TaskQueueTest, TasksQueuedBehindAModalLoopRunInsideIt) {
  // Nothing new is posted during the loop: the tasks behind "a" must not wait for its end.
  queue_.post([this] {
    ran_.push_back("a");
    dispatch_wakes();
    ran_.push_back("a ends");
  });
  queue_.post(record("b"));
  dispatch_wakes();
  EXPECT_EQ(ran_, (std::vector<std::string>{"a", "b", "a ends"}));
}

TEST_F(TaskQueueTest, AThrowingTaskLosesOnlyItself) {
  queue_.post([] { throw std::runtime_error("lost"); });
  queue_.post(record("after"));
  dispatch_wakes();
  EXPECT_EQ(ran_, (std::vector<std::string>{"after"}));
}

TEST_F(TaskQueueTest, AFailedWakeIsAskedForAgainByTheNextPost) {
  bool loop_ready = false;
  TaskQueue queue([&] {
    if (loop_ready) ++wakes_;
    return loop_ready;
  });
  queue.post(record("early"));
  EXPECT_EQ(wakes_, 0);
  loop_ready = true;
  queue.post(record("later"));
  EXPECT_EQ(wakes_, 1);
  queue.run();
  EXPECT_EQ(ran_, (std::vector<std::string>{"early", "later"}));
}

}  // namespace
}  // namespace morvex::shell::detail
