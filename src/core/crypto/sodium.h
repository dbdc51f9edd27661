// libsodium, initialised once for the process before any of its functions is used.
#pragma once

namespace morvex::core {

// False when libsodium cannot start (no source of randomness); its functions must not run then.
bool sodium_ready();

}  // namespace morvex::core
