#include "tests/windows/e2e/webview_standin/ui_thread.h"

#include <windows.h>

#include <deque>
#include <mutex>
#include <utility>

// The DLL's own module, as the linker provides it.
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace standin {
namespace {

constexpr UINT kRunTasks = WM_APP + 1;
constexpr wchar_t kClassName[] = L"MorvexWebViewStandInTasks";

struct Queue {
  std::mutex mutex;
  std::deque<std::function<void()>> tasks;
  HWND window = nullptr;
};

Queue& queue() {
  static Queue instance;
  return instance;
}

void run_queued() {
  // One task per message, so tasks posted by a task run after what the host posted meanwhile.
  std::function<void()> task;
  {
    std::lock_guard lock(queue().mutex);
    if (queue().tasks.empty()) return;
    task = std::move(queue().tasks.front());
    queue().tasks.pop_front();
  }
  try {
    task();
  } catch (...) {
    // No exception may cross into the host's message loop.
  }
}

LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kRunTasks) {
    run_queued();
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

bool start_ui_thread() {
  std::lock_guard lock(queue().mutex);
  if (queue().window != nullptr) return true;
  const auto instance = reinterpret_cast<HINSTANCE>(&__ImageBase);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = window_proc;
  window_class.hInstance = instance;
  window_class.lpszClassName = kClassName;
  if (RegisterClassExW(&window_class) == 0) return false;
  queue().window =
      CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
  return queue().window != nullptr;
}

void post_to_ui(std::function<void()> task) {
  std::lock_guard lock(queue().mutex);
  if (queue().window == nullptr) return;
  queue().tasks.push_back(std::move(task));
  PostMessageW(queue().window, kRunTasks, 0, 0);
}

}  // namespace standin
