#include "core/http/stop_request.h"

#include <atomic>
#include <mutex>

namespace morvex::core {
namespace {

std::atomic<bool> stop_flag{false};
// Held by a request and by run_unless_stopped's check and start, so none falls in between.
std::mutex stop_order;

}  // namespace

void request_stop() {
  const std::lock_guard lock(stop_order);
  stop_flag.store(true);
}

bool stop_requested() {
  return stop_flag.load();
}

bool run_unless_stopped(const std::function<void()>& start) {
  const std::lock_guard lock(stop_order);
  if (stop_flag.load()) return false;
  start();
  return true;
}

}  // namespace morvex::core
