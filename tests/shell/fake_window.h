// A window without a display: the shell's real window core with recording native steps, driven
// as a backend drives it.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "shell/detail/runtime.h"
#include "shell/detail/window_core.h"

namespace morvex::test {

// The main thread of a test: tasks posted from any thread run when the test says so.
class ManualMainThread {
 public:
  shell::detail::AppRuntime::MainThreadPoster poster() {
    return [this](shell::Task task) {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    };
  }

  // Runs the queued tasks, and those they queue, until none is left.
  void run_pending() {
    for (;;) {
      shell::Task task;
      {
        std::lock_guard lock(mutex_);
        if (tasks_.empty()) return;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
  }

 private:
  std::mutex mutex_;
  std::deque<shell::Task> tasks_;
};

class FakeWindow;

// The windows a test opens. A window and its app hold each other until the window is destroyed,
// as a backend destroys it when its native window goes; this does so at the end of the test.
class OpenWindows {
 public:
  OpenWindows() = default;
  OpenWindows(const OpenWindows&) = delete;
  OpenWindows& operator=(const OpenWindows&) = delete;
  ~OpenWindows();

  std::shared_ptr<FakeWindow> open(const shell::AppHandle& app, std::string label);

 private:
  std::vector<std::shared_ptr<FakeWindow>> windows_;
};

class FakeWindow final : public shell::detail::WindowCore {
 public:
  FakeWindow(shell::AppHandle app, std::string label)
      : WindowCore(std::move(app), std::move(label)) {}

  // Created and added to the app, as a backend opens a window.
  static std::shared_ptr<FakeWindow> open(const shell::AppHandle& app, std::string label) {
    auto window = std::make_shared<FakeWindow>(app, std::move(label));
    shell::detail::runtime_of(app).add_window(window);
    return window;
  }

  void close() override { calls.push_back("close"); }
  void minimize() override { calls.push_back("minimize"); }
  void toggle_maximize() override {
    calls.push_back("toggle_maximize");
    maximized = !maximized;
  }
  std::expected<void, std::string> start_dragging() override {
    calls.push_back("start_dragging");
    return std::unexpected("no mouse button is held down in the window");
  }
  void set_fullscreen(bool on) override {
    calls.push_back(on ? "fullscreen on" : "fullscreen off");
    fullscreen = on;
  }
  bool is_fullscreen() const override { return fullscreen; }
  bool is_maximized() const override { return maximized; }
  void set_focus() override { calls.push_back("set_focus"); }

  // The page sends a bridge message; its answer lands in answers.
  void page_sends(std::string_view message, bool from_app_origin = true) {
    receive_page_message(
        from_app_origin, message,
        page_responder([this](const std::string& envelope) { answers.push_back(envelope); }));
  }

  using WindowCore::begin_document;
  using WindowCore::bridge_script;
  using WindowCore::close_allowed;
  using WindowCore::finish_destroy;
  using WindowCore::report_shown;

  std::vector<std::string> calls;
  // "event payload" for each event the page received.
  std::vector<std::string> delivered;
  std::vector<std::string> answers;
  bool maximized = false;
  bool fullscreen = false;

 private:
  void post_event(const std::string& event, const std::string& payload_json) override {
    delivered.push_back(event + " " + payload_json);
  }
};

inline std::shared_ptr<FakeWindow> OpenWindows::open(const shell::AppHandle& app,
                                                     std::string label) {
  return windows_.emplace_back(FakeWindow::open(app, std::move(label)));
}

inline OpenWindows::~OpenWindows() {
  for (const auto& window : windows_) {
    if (!window->destroyed()) (void)window->finish_destroy();
  }
}

}  // namespace morvex::test
