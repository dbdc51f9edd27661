/*
 * Implements the incremental hash on CNG, with one shared provider and a hash handle for each
 * object. The failed flag holds back later steps after an error, and finish() reports it.
 */
#include <windows.h>
// After windows.h, which bcrypt.h needs.
#include <bcrypt.h>

#include <algorithm>
#include <climits>

#include "core/crypto/sha256.h"

namespace morvex::core {
namespace {

// One provider for the process; CNG's algorithm handles may be shared between threads.
BCRYPT_ALG_HANDLE sha256_provider() {
  // Initialised once, even with several threads. A failed open is remembered as null, so each
  // later restart() fails too.
  static const BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE handle = nullptr;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&handle, BCRYPT_SHA256_ALGORITHM, nullptr, 0)))
      return BCRYPT_ALG_HANDLE{};
    return handle;
  }();
  return provider;
}

}  // namespace

struct Sha256::State {
  BCRYPT_HASH_HANDLE hash = nullptr;
  bool failed = false;

  // Clearing the handle makes a repeated call harmless: finish() closes, then restart() or the
  // destructor closes again.
  void close() {
    if (hash) BCryptDestroyHash(hash);
    hash = nullptr;
  }
  ~State() { close(); }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  restart();
}
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;
Sha256::~Sha256() = default;

void Sha256::restart() {
  // The old handle goes first, because BCryptCreateHash overwrites it and an unfinished hash would
  // leak.
  state_->close();
  const BCRYPT_ALG_HANDLE provider = sha256_provider();
  // The null object buffer lets CNG allocate the hash's memory itself.
  state_->failed = !provider || !BCRYPT_SUCCESS(BCryptCreateHash(provider, &state_->hash, nullptr,
                                                                 0, nullptr, 0, 0));
}

void Sha256::update(std::span<const std::byte> bytes) {
  while (!state_->failed && !bytes.empty()) {
    // CNG takes a ULONG length, so larger input goes in pieces: 5368709120 bytes become 4294967295
    // and then 1073741825.
    const std::size_t count = std::min<std::size_t>(bytes.size(), ULONG_MAX);
    // The API's parameter is not const, although the input is only read.
    auto* data = reinterpret_cast<PUCHAR>(const_cast<std::byte*>(bytes.data()));
    state_->failed =
        !BCRYPT_SUCCESS(BCryptHashData(state_->hash, data, static_cast<ULONG>(count), 0));
    bytes = bytes.subspan(count);
  }
}

std::expected<Sha256Digest, std::string> Sha256::finish() {
  Sha256Digest digest{};
  const bool ok =
      !state_->failed && BCRYPT_SUCCESS(BCryptFinishHash(state_->hash, digest.data(),
                                                         static_cast<ULONG>(digest.size()), 0));
  // Closed on success and failure alike, since a finished CNG hash created without the reusable
  // flag cannot take more data.
  state_->close();
  state_->failed = true;  // finished: only restart() makes it usable again
  if (!ok) return std::unexpected("SHA-256 is not available");
  return digest;
}

}  // namespace morvex::core
