// Copying the package into the published folder and measuring what was copied, in one pass, so the
// signed size and digest describe exactly the bytes that will be served.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "base/native_file.h"

namespace morvex::release_tool {

struct CopiedPackage {
  std::uint64_t bytes = 0;
  std::string sha256;  // 64 lower-case hexadecimal characters
};

// Streams source into destination, hashing with SHA-256 as it goes, and flushes destination to the
// disk. Fails once more than max_bytes have been read.
std::expected<CopiedPackage, std::string> copy_and_hash(const std::filesystem::path& source,
                                                        base::NativeFile& destination,
                                                        std::uint64_t max_bytes);

}  // namespace morvex::release_tool
