// A unit of work handed to one of the app's executors or to the main thread.
#pragma once

#include <functional>

namespace morvex::shell {

using Task = std::move_only_function<void()>;

}  // namespace morvex::shell
