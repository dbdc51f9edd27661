#include "download.h"

#include <openssl/evp.h>

#include <array>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

#include "evp_handles.h"
#include "package_file.h"

namespace morvex {
namespace {

constexpr std::string_view kExceedsSignedSize = "Download exceeds the signed package size.";
constexpr std::string_view kChecksumMismatch =
    "Download did not match its signed checksum. Retry the installation.";

// Incremental SHA-256, finished as 64 lowercase hexadecimal characters.
class Sha256 {
 public:
  Sha256() : context_(EVP_MD_CTX_new()) {
    if (!context_) throw std::bad_alloc();
    if (EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1) {
      throw std::runtime_error("SHA-256 is not available");
    }
  }

  void update(std::span<const std::byte> bytes) {
    if (EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size()) != 1) {
      throw std::runtime_error("SHA-256 update failed");
    }
  }

  std::string finish_hex() {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context_.get(), digest.data(), &length) != 1) {
      throw std::runtime_error("SHA-256 finish failed");
    }
    constexpr std::string_view kHexDigits = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * length);
    for (unsigned int i = 0; i < length; ++i) {
      hex += kHexDigits[digest[i] >> 4];
      hex += kHexDigits[digest[i] & 0x0f];
    }
    return hex;
  }

 private:
  EvpMdCtxPtr context_;
};

// An event at most every PROGRESS_INTERVAL, and always for the chunk that completes the package,
// so that a download that ends well ends with received == total.
void report_download_progress(ProgressContext& progress, std::uint64_t received,
                              std::uint64_t total) {
  const auto now = progress.clock.now();
  if (now - progress.last_event < PROGRESS_INTERVAL && received != total) return;
  progress.sink.emit(Progress{std::string(progress.division), PHASE_DOWNLOADING, received, total});
  progress.last_event = now;
}

}  // namespace

std::expected<void, std::string> download_package(HttpResponse response,
                                                  const std::filesystem::path& destination,
                                                  const Package& package,
                                                  ProgressContext& progress) {
  // Owned here so that the connection is released on every return, before the caller goes on.
  HttpResponse body = std::move(response);
  auto file = PackageFile::create_new(destination);
  if (!file) return std::unexpected(std::move(file.error()));

  std::vector<std::byte> buffer(DOWNLOAD_CHUNK_BYTES);
  Sha256 digest;
  std::uint64_t received = 0;
  for (;;) {
    auto count = body.read(buffer);
    if (!count) return std::unexpected(std::move(count.error()));
    if (*count == 0) break;
    received += *count;
    // Checked before the chunk is used: bytes past the signed size are never written or hashed.
    if (received > package.bytes) return std::unexpected(std::string(kExceedsSignedSize));
    const auto chunk = std::span<const std::byte>(buffer).first(*count);
    if (auto written = file->write_all(chunk); !written) return written;
    digest.update(chunk);
    report_download_progress(progress, received, package.bytes);
  }

  if (received != package.bytes) return std::unexpected(std::string(kChecksumMismatch));
  if (digest.finish_hex() != package.sha256) return std::unexpected(std::string(kChecksumMismatch));
  return file->flush_to_disk();
}

std::expected<HeldPackage, std::string> hold_verified_package(
    const std::filesystem::path& destination, const Package& package) {
  auto held = HeldPackage::open(destination);
  if (!held) return held;
  // Checked again through the held handle: what was written could have changed before it opened.
  std::vector<std::byte> buffer(DOWNLOAD_CHUNK_BYTES);
  Sha256 digest;
  std::uint64_t length = 0;
  for (;;) {
    auto count = held->read(buffer);
    if (!count) return std::unexpected(std::move(count.error()));
    if (*count == 0) break;
    length += *count;
    if (length > package.bytes) return std::unexpected(std::string(kChecksumMismatch));
    digest.update(std::span<const std::byte>(buffer).first(*count));
  }
  if (length != package.bytes || digest.finish_hex() != package.sha256) {
    return std::unexpected(std::string(kChecksumMismatch));
  }
  return held;
}

}  // namespace morvex
