// How often a download whose connection broke asks the server again.
#pragma once

#include <chrono>

namespace morvex::core {

// tries further requests after a broken connection, the first after first_pause and each further
// one after twice the pause before it.
struct DownloadRetry {
  int tries = 3;
  std::chrono::milliseconds first_pause{500};
};

}  // namespace morvex::core
