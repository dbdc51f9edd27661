// Incremental SHA-256: OpenSSL's on Linux (which uses the CPU's SHA extensions), CNG on Windows.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>

namespace morvex::core {

using Sha256Digest = std::array<std::uint8_t, 32>;

class Sha256 {
 public:
  Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;
  ~Sha256();

  // Starts over as if nothing had been added.
  void restart();
  void update(std::span<const std::byte> bytes);
  // The digest of everything added since the start; an error when the platform's hash failed at
  // any step. The object must be restarted before it is used again.
  std::expected<Sha256Digest, std::string> finish();
  // The same as 64 lowercase hexadecimal characters.
  std::expected<std::string, std::string> finish_hex();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace morvex::core
