// The shared core behind every AppHandle: configuration, state, events, windows and executors.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "shell/app_handle.h"
#include "shell/command_call.h"
#include "shell/detail/event_bus.h"
#include "shell/detail/state_registry.h"
#include "shell/detail/thread_pool.h"
#include "shell/detail/window_backend.h"
#include "shell/shell_config.h"

namespace morvex::shell {

// Shell-internal: what every AppHandle refers to. The program and the tests reach the app through
// AppHandle and the page's entry points, never through this.
class AppRuntime {
 public:
  using MainThreadPoster = std::function<void(Task)>;

  AppRuntime(ShellConfig config, StateRegistry states, InvokeHandler invoke,
             std::vector<WindowEventHandler> window_handlers);

  const ShellConfig config;
  const StateRegistry states;
  const InvokeHandler invoke;
  const std::vector<WindowEventHandler> window_handlers;

  EventBus& events() { return events_; }

  void add_window(std::shared_ptr<WindowBackend> window);
  void remove_window(const WindowBackend& window);
  std::shared_ptr<WindowBackend> find_window(std::string_view label) const;
  bool has_windows() const;

  // Set by the backend before any window exists; tasks posted here run on the main thread.
  void set_main_thread_poster(MainThreadPoster poster) { post_main_ = std::move(poster); }
  void post_to_main(Task task) const;

  // The command executor, and the pool for blocking work.
  void post_command(Task task) { executor_.post(std::move(task)); }
  void post_blocking(Task task) { blocking_.post(std::move(task)); }

 private:
  EventBus events_;
  mutable std::mutex windows_mutex_;
  std::vector<std::shared_ptr<WindowBackend>> windows_;
  MainThreadPoster post_main_;
  // Declared last so they are destroyed first: finishing jobs still reach the executor, and
  // neither outlives the state their tasks use.
  ThreadPool executor_;
  ThreadPool blocking_;
};

inline AppRuntime& runtime_of(const AppHandle& app) {
  return *app.runtime_;
}

}  // namespace morvex::shell
