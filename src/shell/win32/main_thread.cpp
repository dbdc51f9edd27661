#include "main_thread.h"

#include <deque>
#include <mutex>
#include <utility>

namespace morvex::shell::win32 {
namespace {

constexpr UINT RUN_TASKS = WM_APP + 1;
constexpr wchar_t CLASS_NAME[] = L"MorvexShellTasks";

// A queue of our own rather than one posted message per task: a thread's message queue holds at
// most 10,000 posted messages, and a message lost to that limit would lose its task.
struct Queue {
  std::mutex mutex;
  std::deque<Task> tasks;
  bool wake_pending = false;
  HWND window = nullptr;
};

Queue& queue() {
  static Queue instance;
  return instance;
}

void run_queued() {
  Queue& q = queue();
  std::deque<Task> batch;
  {
    std::lock_guard lock(q.mutex);
    batch.swap(q.tasks);
    q.wake_pending = false;
  }
  for (Task& task : batch) {
    try {
      task();
    } catch (...) {
      // No exception may cross into the message loop.
    }
  }
}

LRESULT CALLBACK task_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == RUN_TASKS) {
    run_queued();
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

bool start_main_thread_queue() {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = task_window_proc;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = CLASS_NAME;
  if (RegisterClassExW(&window_class) == 0) return false;
  const HWND window = CreateWindowExW(0, CLASS_NAME, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                      window_class.hInstance, nullptr);
  if (window == nullptr) return false;
  std::lock_guard lock(queue().mutex);
  queue().window = window;
  return true;
}

void post_to_main(Task task) {
  Queue& q = queue();
  std::lock_guard lock(q.mutex);
  q.tasks.push_back(std::move(task));
  if (q.wake_pending || q.window == nullptr) return;
  q.wake_pending = PostMessageW(q.window, RUN_TASKS, 0, 0) != FALSE;
}

}  // namespace morvex::shell::win32
