// Threads created on demand up to a cap; a thread that stays idle retires. The app runs two: the
// command executor (short tasks that never block) and the pool for blocking work.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>

#include "shell/task.h"

namespace morvex::shell::detail {

class ThreadPool {
 public:
  ThreadPool(std::size_t max_threads, std::chrono::milliseconds idle_timeout);
  // Runs what is already queued, then waits for the threads to end. From one of the pool's own
  // threads it cannot wait for itself, so it only tells them to end.
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // Never blocks. A task that throws loses only itself; the thread goes on.
  void post(Task task);

  std::size_t thread_count() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace morvex::shell::detail
