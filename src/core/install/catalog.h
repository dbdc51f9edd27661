// The release catalog: divisions, platform target, where releases come from and what a verified
// release entry holds.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <morvex/build_constants.h>

#include "base/path.h"
#include "core/http/client.h"
#include "core/install/download_retry.h"
#include "core/install/release_tree.h"
#include "core/manifest/divisions.h"
#include "core/manifest/package.h"

namespace morvex::core {

inline constexpr std::size_t kManifestReadCap = kMaxManifestBytes + 1;
// The platform this build installs for, and where its releases are published.
inline constexpr std::string_view kPlatformTarget = build::kPlatformTarget;
inline constexpr std::string_view kReleaseBaseUrl = build::kReleaseBaseUrl;

// Where releases come from and how they are trusted. The default is the build's constants; tests
// and the maker's tools point it elsewhere.
struct ReleaseSource {
  std::string base_url;           // kReleaseBaseUrl
  std::string platform_target;    // kPlatformTarget
  std::string public_key_base64;  // build::kReleasePublicKey
  ClientLimits limits{};
  std::chrono::milliseconds manifest_timeout = kManifestTimeout;
  DownloadRetry download_retry{};
  // When not empty, a folder with the release server's tree (a layout), read instead of base_url.
  base::Path folder{};

  static ReleaseSource built_in();
};

// The targets whose manifests are tried, in order: the platform's own, then for a macOS target
// the universal build.
std::vector<std::string> candidate_targets(std::string_view platform_target);

// A verified release entry with the manifest exactly as it was served, and where it came from.
struct SignedRelease {
  Package package;
  std::string manifest;
  std::string manifest_location;
};

// The work behind the preview_package command, on a store of its own.
std::expected<Package, std::string> preview_package(std::string_view division,
                                                    const ReleaseSource& source);

}  // namespace morvex::core
