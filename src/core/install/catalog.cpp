/*
 * Turns the build's constants into a release source and expands a platform target into the targets
 * to try.
 */
#include "core/install/catalog.h"

#include <morvex/build_constants.h>

namespace morvex::core {
namespace {

constexpr std::string_view kMacosPrefix = "macos-";
constexpr std::string_view kMacosUniversal = "macos-universal";

}  // namespace

ReleaseSource ReleaseSource::built_in() {
  // Fields not named here keep their default initializers.
  return ReleaseSource{.base_url = std::string(kReleaseBaseUrl),
                       .platform_target = std::string(kPlatformTarget),
                       .public_key_base64 = std::string(build::kReleasePublicKey)};
}

std::vector<std::string> candidate_targets(std::string_view platform_target) {
  // For example, macos-arm64 gives itself and then macos-universal, while a target without the
  // prefix gives only itself.
  std::vector<std::string> targets{std::string(platform_target)};
  // The universal build is not asked for twice.
  if (platform_target.starts_with(kMacosPrefix) && platform_target != kMacosUniversal) {
    targets.emplace_back(kMacosUniversal);
  }
  return targets;
}

}  // namespace morvex::core
