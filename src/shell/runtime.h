// The shared core behind every AppHandle: configuration, state, events, windows and executors.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "command_call.h"
#include "config.h"
#include "event_bus.h"
#include "state_registry.h"
#include "thread_pool.h"
#include "window.h"

namespace morvex::shell {

class AppRuntime {
 public:
  using MainThreadPoster = std::function<void(Task)>;

  AppRuntime(ShellConfig config, StateRegistry states, InvokeHandler invoke,
             std::vector<WindowEventHandler> window_handlers);

  const ShellConfig config;
  const StateRegistry states;
  const InvokeHandler invoke;
  const std::vector<WindowEventHandler> window_handlers;
  EventBus events;

  void add_window(std::shared_ptr<WindowBackend> window);
  void remove_window(const WindowBackend& window);
  std::shared_ptr<WindowBackend> find_window(std::string_view label) const;
  bool has_windows() const;

  // Set by the backend before any window exists; tasks posted here run on the main thread.
  void set_main_thread_poster(MainThreadPoster poster) { post_main_ = std::move(poster); }
  void post_to_main(Task task) const;

 private:
  mutable std::mutex windows_mutex_;
  std::vector<std::shared_ptr<WindowBackend>> windows_;
  MainThreadPoster post_main_;

 public:
  // Declared last so they are destroyed first: finishing jobs still reach the executor, and
  // neither outlives the state their tasks use.
  ThreadPool executor;
  ThreadPool blocking;
};

}  // namespace morvex::shell
