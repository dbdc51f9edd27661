#include "shell/detail/runtime.h"

#include <algorithm>
#include <thread>

namespace morvex::shell::detail {
namespace {

// Command tasks only decode, hand over and answer, so a few threads serve any number of calls.
std::size_t executor_threads() {
  return std::max(2U, std::thread::hardware_concurrency());
}
// Blocking jobs wait on the network and on setup programs; each needs its own thread.
constexpr std::size_t kBlockingThreads = 64;
constexpr std::chrono::seconds kIdleTimeout{10};

}  // namespace

AppRuntime& runtime_of(const AppHandle& app) {
  return *app.runtime_;
}

AppRuntime::AppRuntime(ShellConfig config_, StateRegistry states_, InvokeHandler invoke_,
                       std::vector<WindowEventHandler> window_handlers_)
    : config(std::move(config_)),
      states(std::move(states_)),
      invoke(std::move(invoke_)),
      window_handlers(std::move(window_handlers_)),
      executor_(executor_threads(), kIdleTimeout),
      blocking_(kBlockingThreads, kIdleTimeout) {}

void AppRuntime::add_window(std::shared_ptr<WindowCore> window) {
  events_.add_target(window);
  std::lock_guard lock(windows_mutex_);
  windows_.push_back(std::move(window));
}

void AppRuntime::remove_window(const WindowCore& window) {
  std::lock_guard lock(windows_mutex_);
  std::erase_if(windows_, [&](const auto& held) { return held.get() == &window; });
}

std::shared_ptr<WindowCore> AppRuntime::find_window(std::string_view label) const {
  std::lock_guard lock(windows_mutex_);
  const auto found =
      std::ranges::find_if(windows_, [&](const auto& window) { return window->label() == label; });
  return found == windows_.end() ? nullptr : *found;
}

bool AppRuntime::has_windows() const {
  std::lock_guard lock(windows_mutex_);
  return !windows_.empty();
}

void AppRuntime::post_to_main(Task task) const {
  if (post_main_) post_main_(std::move(task));
}

}  // namespace morvex::shell::detail
