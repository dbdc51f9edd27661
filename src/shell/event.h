// An event as native listeners receive it: a name and a JSON payload.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "shell/json.h"

namespace morvex::shell {

struct Event {
  std::string name;
  Json payload;
};

using NativeListener = std::function<void(const Event&)>;
using ListenerId = std::uint64_t;

}  // namespace morvex::shell
