// The two places a release store reads from, made only by open_release_store.
#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <span>
#include <string>

#include "core/install/release_store.h"

namespace morvex::core {

// At most kManifestReadCap bytes from read (a count, 0 at the end, or the failure text): enough
// for the verifier to tell an oversized manifest.
template <class Read>
std::expected<std::string, std::string> read_manifest_bytes(Read read) {
  std::string body(kManifestReadCap, '\0');
  std::size_t filled = 0;
  while (filled < body.size()) {
    const std::expected<std::size_t, std::string> count =
        read(std::as_writable_bytes(std::span(body).subspan(filled)));
    if (!count) return std::unexpected(count.error());
    if (*count == 0) break;
    filled += *count;
  }
  body.resize(filled);
  return body;
}

std::unique_ptr<ReleaseStore> https_release_store(ReleaseSource source);
std::unique_ptr<ReleaseStore> folder_release_store(ReleaseSource source);

}  // namespace morvex::core
