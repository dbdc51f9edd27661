/*
 * Implements the incremental hash on an OpenSSL digest context. The failed flag carries an error
 * from any step through to finish(), the only place where it is reported.
 */
#include <openssl/evp.h>

#include "base/owned.h"
#include "core/crypto/sha256.h"

namespace morvex::core {
namespace {

using EvpMdCtxPtr = base::Owned<EVP_MD_CTX, EVP_MD_CTX_free>;

}  // namespace

struct Sha256::State {
  EvpMdCtxPtr context{EVP_MD_CTX_new()};
  bool failed = false;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  // Makes a new object ready for update() at once.
  restart();
}
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;
Sha256::~Sha256() = default;

void Sha256::restart() {
  // A context that could not be allocated counts as a failure, so the later steps never pass null
  // to OpenSSL.
  state_->failed =
      !state_->context || EVP_DigestInit_ex(state_->context.get(), EVP_sha256(), nullptr) != 1;
}

void Sha256::update(std::span<const std::byte> bytes) {
  if (state_->failed) return;
  state_->failed = EVP_DigestUpdate(state_->context.get(), bytes.data(), bytes.size()) != 1;
}

std::expected<Sha256Digest, std::string> Sha256::finish() {
  Sha256Digest digest{};
  unsigned int length = 0;
  // The length check ensures that a digest is returned only when all 32 bytes were written.
  if (state_->failed || EVP_DigestFinal_ex(state_->context.get(), digest.data(), &length) != 1 ||
      length != digest.size()) {
    state_->failed = true;
    return std::unexpected("SHA-256 is not available");
  }
  state_->failed = true;  // finished: only restart() makes it usable again
  return digest;
}

}  // namespace morvex::core
