#include "shell/detail/thread_pool.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace morvex::shell::detail {

struct ThreadPool::State {
  std::mutex mutex;
  std::condition_variable work_ready;
  std::condition_variable all_ended;
  std::deque<Task> queue;
  std::size_t max_threads;
  std::chrono::milliseconds idle_timeout;
  std::size_t threads = 0;
  std::size_t idle = 0;
  bool stopping = false;
};

namespace {

thread_local const void* current_pool = nullptr;

void work(const std::shared_ptr<ThreadPool::State>& state) {
  current_pool = state.get();
  std::unique_lock lock(state->mutex);
  for (;;) {
    if (state->queue.empty()) {
      if (state->stopping) break;
      ++state->idle;
      const bool woken = state->work_ready.wait_for(
          lock, state->idle_timeout, [&] { return !state->queue.empty() || state->stopping; });
      --state->idle;
      // Timed out with the lock held again, so no task can slip in before the thread is uncounted.
      if (!woken) break;
      continue;
    }
    Task task = std::move(state->queue.front());
    state->queue.pop_front();
    lock.unlock();
    try {
      task();
    } catch (...) {
      // The task's own owners (a call's answer, say) have already been unwound with it.
    }
    // Destroys the task's captures before locking again: a destructor among them may post here.
    task = nullptr;
    lock.lock();
  }
  --state->threads;
  state->all_ended.notify_all();
}

}  // namespace

ThreadPool::ThreadPool(std::size_t max_threads, std::chrono::milliseconds idle_timeout)
    : state_(std::make_shared<State>()) {
  state_->max_threads = max_threads == 0 ? 1 : max_threads;
  state_->idle_timeout = idle_timeout;
}

ThreadPool::~ThreadPool() {
  std::unique_lock lock(state_->mutex);
  state_->stopping = true;
  state_->work_ready.notify_all();
  if (current_pool == state_.get()) return;
  state_->all_ended.wait(lock, [&] { return state_->threads == 0; });
}

void ThreadPool::post(Task task) {
  std::lock_guard lock(state_->mutex);
  state_->queue.push_back(std::move(task));
  // A woken thread counts as idle until it has the lock back, so idle is compared with the whole
  // queue: with one idle thread and one task already waiting, this post makes two and needs
  // another thread.
  if (state_->idle >= state_->queue.size()) {
    state_->work_ready.notify_one();
    return;
  }
  if (state_->threads < state_->max_threads) {
    ++state_->threads;
    try {
      // Detached: the thread keeps the state alive and the destructor waits for the count instead.
      std::thread(work, state_).detach();
    } catch (...) {
      --state_->threads;
      state_->queue.pop_back();
      throw;
    }
  } else {
    state_->work_ready.notify_one();
  }
}

std::size_t ThreadPool::thread_count() const {
  std::lock_guard lock(state_->mutex);
  return state_->threads;
}

}  // namespace morvex::shell::detail
