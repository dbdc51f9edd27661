#include "shell/win32/main_thread.h"

#include <atomic>

#include "shell/detail/task_queue.h"

namespace morvex::shell::win32 {
namespace {

constexpr UINT kRunTasks = WM_APP + 1;
constexpr wchar_t kClassName[] = L"MorvexShellTasks";

// One posted message wakes the queue for many tasks: a thread's message queue holds at most
// 10,000 posted messages, and a message lost to that limit would lose its tasks.
std::atomic<HWND> task_window{nullptr};

detail::TaskQueue& queue() {
  static detail::TaskQueue instance([] {
    const HWND window = task_window.load();
    return window != nullptr && PostMessageW(window, kRunTasks, 0, 0) != FALSE;
  });
  return instance;
}

LRESULT CALLBACK task_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kRunTasks) {
    queue().run();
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
  window_class.lpszClassName = kClassName;
  if (RegisterClassExW(&window_class) == 0) return false;
  const HWND window = CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                      window_class.hInstance, nullptr);
  if (window == nullptr) return false;
  task_window.store(window);
  // Tasks posted before the window existed are waiting for their wake.
  PostMessageW(window, kRunTasks, 0, 0);
  return true;
}

void post_to_main(Task task) {
  queue().post(std::move(task));
}

}  // namespace morvex::shell::win32
