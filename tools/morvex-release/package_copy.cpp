#include "package_copy.h"

#include <openssl/evp.h>

#include <array>
#include <fstream>
#include <memory>
#include <vector>

namespace morvex::release_tool {
namespace {

constexpr std::size_t kChunkBytes = 64 * 1024;

struct EvpMdCtxFree {
  void operator()(EVP_MD_CTX* context) const noexcept { EVP_MD_CTX_free(context); }
};
using EvpMdCtxPtr = std::unique_ptr<EVP_MD_CTX, EvpMdCtxFree>;

std::string to_hex(std::span<const unsigned char> bytes) {
  constexpr std::string_view kDigits = "0123456789abcdef";
  std::string hex;
  for (const unsigned char byte : bytes) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0x0f];
  }
  return hex;
}

}  // namespace

std::expected<CopiedPackage, std::string> copy_and_hash(const std::filesystem::path& source,
                                                        PackageFile& destination,
                                                        std::uint64_t max_bytes) {
  std::ifstream in(source, std::ios::binary);
  if (!in) return std::unexpected("Cannot read the package " + source.string() + ".");
  EvpMdCtxPtr sha256(EVP_MD_CTX_new());
  if (!sha256 || EVP_DigestInit_ex(sha256.get(), EVP_sha256(), nullptr) != 1) {
    return std::unexpected("SHA-256 is not available.");
  }

  CopiedPackage copied;
  std::vector<char> buffer(kChunkBytes);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const auto count = static_cast<std::size_t>(in.gcount());
    if (count == 0) break;
    copied.bytes += count;
    if (copied.bytes > max_bytes) {
      return std::unexpected("The package is larger than " + std::to_string(max_bytes) +
                             " bytes, the most the installer accepts.");
    }
    EVP_DigestUpdate(sha256.get(), buffer.data(), count);
    if (auto written = destination.write_all(std::as_bytes(std::span(buffer.data(), count)));
        !written) {
      return std::unexpected("Cannot write the package copy: " + written.error());
    }
  }
  if (in.bad()) return std::unexpected("Cannot read the package " + source.string() + ".");
  if (auto flushed = destination.flush_to_disk(); !flushed) {
    return std::unexpected("Cannot write the package copy: " + flushed.error());
  }

  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(sha256.get(), digest.data(), &length) != 1) {
    return std::unexpected("SHA-256 is not available.");
  }
  copied.sha256 = to_hex(std::span(digest.data(), length));
  return copied;
}

}  // namespace morvex::release_tool
