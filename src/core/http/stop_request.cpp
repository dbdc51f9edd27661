#include "core/http/stop_request.h"

#include <atomic>

namespace morvex::core {
namespace {

std::atomic<bool> stop_flag{false};

}  // namespace

void request_stop() {
  stop_flag.store(true);
}

bool stop_requested() {
  return stop_flag.load();
}

}  // namespace morvex::core
