#include "shell/detail/task_queue.h"

#include <utility>

namespace morvex::shell::detail {

void TaskQueue::post(Task task) {
  std::lock_guard lock(mutex_);
  tasks_.push_back(std::move(task));
  wake_locked();
}

void TaskQueue::wake_locked() {
  if (!wake_pending_) wake_pending_ = wake_();
}

void TaskQueue::run() {
  {
    std::lock_guard lock(mutex_);
    wake_pending_ = false;
  }
  for (;;) {
    Task task;
    {
      std::lock_guard lock(mutex_);
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
      // Should this task enter a nested loop, that loop goes on with the ones behind it.
      if (!tasks_.empty()) wake_locked();
    }
    try {
      task();
    } catch (...) {
      // No exception may cross into the event loop.
    }
  }
}

}  // namespace morvex::shell::detail
