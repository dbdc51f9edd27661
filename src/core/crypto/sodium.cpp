#include "core/crypto/sodium.h"

#include <sodium.h>

namespace morvex::core {

bool sodium_ready() {
  // sodium_init is safe to call from several threads and picks the CPU's fastest code paths.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace morvex::core
