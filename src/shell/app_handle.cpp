#include "shell/app_handle.h"

#include <exception>
#include <typeinfo>

#include "shell/detail/runtime.h"
#include "shell/window_handle.h"

namespace morvex::shell {

AppHandle::AppHandle(std::shared_ptr<detail::AppRuntime> runtime) : runtime_(std::move(runtime)) {}

const StateRegistry& AppHandle::states() const {
  return runtime_->states;
}

void AppHandle::emit(std::string_view event, const Json& payload) const {
  runtime_->events().emit(event, payload);
}

ListenerId AppHandle::listen(std::string event, NativeListener listener) const {
  return runtime_->events().listen(std::move(event), std::move(listener));
}

void AppHandle::unlisten(ListenerId id) const {
  runtime_->events().unlisten(id);
}

std::optional<WindowHandle> AppHandle::get_window(std::string_view label) const {
  auto window = runtime_->find_window(label);
  if (!window) return std::nullopt;
  return WindowHandle(*this, std::move(window));
}

void AppHandle::run_async(Task task) const {
  runtime_->post_command(std::move(task));
}

void AppHandle::post_blocking(Task task) const {
  runtime_->post_blocking(std::move(task));
}

std::string AppHandle::describe_current_exception() {
  try {
    throw;
  } catch (const std::exception& error) {
    return std::string("The job ended abnormally: ") + error.what();
  } catch (...) {
    return "The job ended abnormally.";
  }
}

}  // namespace morvex::shell
