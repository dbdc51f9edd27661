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
#include "shell/detail/thread_pool.h"
#include "shell/detail/window_core.h"
#include "shell/shell_config.h"
#include "shell/state_registry.h"

namespace morvex::shell::detail {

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

  void add_window(std::shared_ptr<WindowCore> window);
  void remove_window(const WindowCore& window);
  std::shared_ptr<WindowCore> find_window(std::string_view label) const;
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
  std::vector<std::shared_ptr<WindowCore>> windows_;
  MainThreadPoster post_main_;
  // Declared last so they are destroyed first: finishing jobs still reach the executor, and
  // neither outlives the state their tasks use.
  ThreadPool executor_;
  ThreadPool blocking_;
};

}  // namespace morvex::shell::detail
