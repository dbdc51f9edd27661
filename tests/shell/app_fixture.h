// A real app runtime without windows, and answers of page calls that a test can wait for.
#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <utility>

#include "shell/app_handle.h"
#include "shell/command_call.h"
#include "shell/detail/runtime.h"
#include "shell/responder.h"

namespace morvex::test {

struct Answer {
  bool ok;
  std::string json;
};

inline constexpr std::chrono::seconds kWaitLimit{10};

// The answer a call receives, once.
class PendingAnswer {
 public:
  shell::Responder responder() {
    return shell::Responder([promise = std::move(promise_)](bool ok, std::string json) mutable {
      promise.set_value({ok, std::move(json)});
    });
  }

  // Fails the test (by a default Answer with json "<no answer>") when none comes in time.
  Answer get() {
    if (future_.wait_for(kWaitLimit) != std::future_status::ready) return {false, "<no answer>"};
    return future_.get();
  }

 private:
  std::promise<Answer> promise_;
  std::future<Answer> future_ = promise_.get_future();
};

inline shell::AppHandle headless_app(shell::StateRegistry states, shell::InvokeHandler invoke,
                                     shell::ShellConfig config = {}) {
  return shell::AppHandle(std::make_shared<shell::detail::AppRuntime>(
      std::move(config), std::move(states), std::move(invoke),
      std::vector<shell::WindowEventHandler>{}));
}

// Polls until the condition holds or the wait limit passes.
template <class Condition>
bool eventually(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace morvex::test
