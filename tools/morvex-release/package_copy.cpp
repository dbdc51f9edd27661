/*
 * Copies a package in chunks, feeding each chunk to the hash and to the destination, so the size
 * and digest come from the same bytes that were written. On failure the destination may hold part
 * of the package, and the caller must not publish it.
 */
#include "tools/morvex-release/package_copy.h"

#include <fstream>
#include <vector>

#include "core/crypto/sha256.h"

namespace morvex::release_tool {
namespace {

constexpr std::size_t kChunkBytes = 64 * 1024;

}  // namespace

std::expected<CopiedPackage, std::string> copy_and_hash(const std::filesystem::path& source,
                                                        base::NativeFile& destination,
                                                        std::uint64_t max_bytes) {
  std::ifstream in(source, std::ios::binary);
  if (!in) return std::unexpected("Cannot read the package " + source.string() + ".");
  core::Sha256 sha256;

  CopiedPackage copied;
  std::vector<char> buffer(kChunkBytes);
  // The last read usually comes up short and ends the loop only after its bytes are handled:
  // 150,000 bytes arrive as 65,536, 65,536 and 18,928.
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const auto count = static_cast<std::size_t>(in.gcount());
    if (count == 0) break;
    copied.bytes += count;
    // Checked before the chunk is written, so the destination never receives more than max_bytes;
    // exactly max_bytes is accepted.
    if (copied.bytes > max_bytes) {
      return std::unexpected("The package is larger than " + std::to_string(max_bytes) +
                             " bytes, the most the installer accepts.");
    }
    const auto chunk = std::as_bytes(std::span(buffer.data(), count));
    sha256.update(chunk);
    if (auto written = destination.write_all(chunk); !written) {
      return std::unexpected("Cannot write the package copy: " + written.error());
    }
  }
  // Reaching the end also sets the fail bit, so only bad() tells a read error from a normal
  // finish.
  if (in.bad()) return std::unexpected("Cannot read the package " + source.string() + ".");
  if (auto flushed = destination.flush_to_disk(); !flushed) {
    return std::unexpected("Cannot write the package copy: " + flushed.error());
  }

  auto digest = sha256.finish_hex();
  if (!digest) return std::unexpected(digest.error() + ".");
  copied.sha256 = std::move(*digest);
  return copied;
}

}  // namespace morvex::release_tool
