#include "package/crypto/blake2b512.h"

#include <sodium.h>

#include "package/crypto/sodium.h"

namespace morvex {

Blake2b512Digest blake2b512(std::string_view message) {
  // Only for the fastest code path: the portable one gives the same digest.
  sodium_ready();
  Blake2b512Digest digest{};
  crypto_generichash(digest.data(), digest.size(),
                     reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                     nullptr, 0);
  return digest;
}

}  // namespace morvex
