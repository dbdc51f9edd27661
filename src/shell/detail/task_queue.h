// The main thread's queue of tasks posted from any thread, run in posting order by the event loop.
#pragma once

#include <deque>
#include <functional>
#include <mutex>

#include "shell/detail/thread_pool.h"

namespace morvex::shell::detail {

class TaskQueue {
 public:
  // Asks the event loop to call run() soon, without blocking; false when it cannot. Called with
  // the queue's lock held, so it must not post to this queue.
  using Wake = std::function<bool()>;

  explicit TaskQueue(Wake wake) : wake_(std::move(wake)) {}

  // Any thread; never runs the task here.
  void post(Task task);

  // Main thread, each time the event loop was woken. Runs the queued tasks one at a time. A task
  // may itself run a nested event loop (a modal window move, a dialog): the queue keeps a wake
  // pending while tasks wait, so the nested loop runs them, and those posted meanwhile, in order.
  // A task that throws loses only itself.
  void run();

 private:
  void wake_locked();

  Wake wake_;
  std::mutex mutex_;
  std::deque<Task> tasks_;
  // A wake has been asked for and its run() has not started yet.
  bool wake_pending_ = false;
};

}  // namespace morvex::shell::detail
