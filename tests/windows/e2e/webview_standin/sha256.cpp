/*
 * Opens the system's SHA-256 provider for a single call, hashes the bytes in one go and spells the
 * 32-byte digest as 64 characters.
 */
#include "tests/windows/e2e/webview_standin/sha256.h"

#include <windows.h>
// bcrypt.h wants the declarations of windows.h first.
#include <bcrypt.h>

#include <array>

namespace standin {
namespace {

// Owns the provider handle for one scope; copies are deleted because two owners would close it
// twice.
class Algorithm {
 public:
  // The status is not kept: a handle that is still null tells sha256_hex that opening failed.
  Algorithm() { BCryptOpenAlgorithmProvider(&handle_, BCRYPT_SHA256_ALGORITHM, nullptr, 0); }
  Algorithm(const Algorithm&) = delete;
  Algorithm& operator=(const Algorithm&) = delete;
  ~Algorithm() {
    if (handle_ != nullptr) BCryptCloseAlgorithmProvider(handle_, 0);
  }
  BCRYPT_ALG_HANDLE get() const { return handle_; }

 private:
  BCRYPT_ALG_HANDLE handle_ = nullptr;
};

}  // namespace

std::string sha256_hex(std::string_view bytes) {
  const Algorithm algorithm;
  if (algorithm.get() == nullptr) return {};
  std::array<UCHAR, 32> digest{};
  // BCryptHash only reads its input, whatever its parameter's type says.
  auto* input = reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data()));
  const NTSTATUS status =
      BCryptHash(algorithm.get(), nullptr, 0, input, static_cast<ULONG>(bytes.size()),
                 digest.data(), static_cast<ULONG>(digest.size()));
  if (status < 0) return {};
  constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  // High half first: the byte 0xA7 adds "a", then "7".
  for (const UCHAR byte : digest) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0x0f];
  }
  return hex;
}

}  // namespace standin
