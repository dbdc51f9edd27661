// libsodium, initialised once for the process before any of its functions is used.
#pragma once

namespace morvex {

// False when libsodium cannot start (no source of randomness); its functions must not run then.
bool sodium_ready();

}  // namespace morvex
