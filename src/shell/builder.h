// Builds the app: the program registers what it needs, in order, then hands over the main thread.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/app_handle.h"
#include "shell/command_call.h"
#include "shell/shell_config.h"
#include "shell/state_registry.h"
#include "shell/window_handle.h"

namespace morvex::shell {

namespace detail {
class Backend;
class InstanceGuard;
}  // namespace detail

// Runs on the main thread of the running instance when the program is started again.
using SecondStartCallback =
    std::function<void(const AppHandle& app, std::vector<std::string> args, std::string cwd)>;

class App {
 public:
  App(App&&) noexcept;
  App& operator=(App&&) noexcept;
  ~App();

  const AppHandle& handle() const { return handle_; }

  // The event loop owns the main thread from here; when the last window has closed the process
  // ends with status 0.
  [[noreturn]] void run() &&;

 private:
  friend class Builder;
  App(AppHandle handle, std::unique_ptr<detail::Backend> backend,
      std::unique_ptr<detail::InstanceGuard> guard, SecondStartCallback on_second_start);

  AppHandle handle_;
  std::unique_ptr<detail::Backend> backend_;
  std::unique_ptr<detail::InstanceGuard> guard_;
  SecondStartCallback on_second_start_;
};

class Builder {
 public:
  // One instance per user and identifier. A later start hands over and ends with status 0.
  Builder& single_instance(SecondStartCallback on_second_start);

  template <class T>
  Builder& manage(std::shared_ptr<T> state) {
    if (!states_.manage(std::move(state))) {
      errors_.push_back("a state of this type is already managed");
    }
    return *this;
  }

  Builder& on_window_event(WindowEventHandler handler);
  Builder& invoke_handler(InvokeHandler handler);

  // Fails with a description of what went wrong (a faulty configuration, no display).
  std::expected<App, std::string> build(ShellConfig config) &&;

 private:
  std::optional<SecondStartCallback> on_second_start_;
  StateRegistry states_;
  std::vector<WindowEventHandler> window_handlers_;
  InvokeHandler invoke_;
  std::vector<std::string> errors_;
};

}  // namespace morvex::shell
