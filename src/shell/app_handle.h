// What the program holds of the running app: its state, its events, its windows and its two
// executors. Cheap to copy; every copy refers to the same app.
#pragma once

#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "shell/event.h"
#include "shell/json.h"
#include "shell/state_registry.h"
#include "shell/task.h"

namespace morvex::shell {

class AppHandle;
class WindowHandle;

namespace detail {
class AppRuntime;
// The shell's own way in (detail/runtime.h); the program and the page use only AppHandle's
// public members.
AppRuntime& runtime_of(const AppHandle& app);
}  // namespace detail

// A blocking job that ended by an exception instead of returning.
struct JobAborted {
  std::string description;
};

template <class T>
using JobOutcome = std::expected<T, JobAborted>;

class AppHandle {
 public:
  explicit AppHandle(std::shared_ptr<detail::AppRuntime> runtime);

  // Fails only for a type the program did not manage while it built the app.
  template <class T>
  std::expected<std::reference_wrapper<T>, std::string> state() const {
    return states().get<T>();
  }

  // To every page and every native listener; never waits for a page.
  void emit(std::string_view event, const Json& payload) const;
  ListenerId listen(std::string event, NativeListener listener) const;
  void unlisten(ListenerId id) const;

  // Main thread only, like every window operation.
  std::optional<WindowHandle> get_window(std::string_view label) const;

  // Runs the task on the command executor.
  void run_async(Task task) const;

  // Runs job() on the pool for blocking work, then then(outcome) on the command executor. No
  // thread waits in between.
  template <class Job, class Then>
  void spawn_blocking(Job job, Then then) const;

 private:
  friend detail::AppRuntime& detail::runtime_of(const AppHandle& app);

  const StateRegistry& states() const;
  void post_blocking(Task task) const;

  static std::string describe_current_exception();
  template <class Job>
  static auto run_job(Job& job) -> JobOutcome<std::invoke_result_t<Job&>> {
    try {
      return job();
    } catch (...) {
      return std::unexpected(JobAborted{describe_current_exception()});
    }
  }

  std::shared_ptr<detail::AppRuntime> runtime_;
};

template <class Job, class Then>
void AppHandle::spawn_blocking(Job job, Then then) const {
  static_assert(!std::is_void_v<std::invoke_result_t<Job&>>, "a blocking job returns its result");
  post_blocking([app = *this, job = std::move(job), then = std::move(then)]() mutable {
    auto outcome = run_job(job);
    app.run_async([outcome = std::move(outcome), then = std::move(then)]() mutable {
      then(std::move(outcome));
    });
  });
}

}  // namespace morvex::shell
