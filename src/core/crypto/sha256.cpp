#include "core/crypto/sha256.h"

#include "base/hex.h"

namespace morvex::core {

std::expected<std::string, std::string> Sha256::finish_hex() {
  const auto digest = finish();
  if (!digest) return std::unexpected(digest.error());
  return base::to_hex(*digest);
}

}  // namespace morvex::core
