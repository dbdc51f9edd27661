// Semantic Versioning 2.0.0 versions, strictly as the grammar at semver.org defines them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace morvex::core {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;  // without the "-", empty when absent
  std::string build;        // without the "+", empty when absent

  bool operator==(const SemanticVersion&) const = default;
};

// Parses MAJOR.MINOR.PATCH[-PRE-RELEASE][+BUILD]: no leading "v", no surrounding white space, no
// leading zeros in numeric parts, no empty identifiers. Numeric core parts must fit in 64 bits.
std::optional<SemanticVersion> parse_semver(std::string_view text);

}  // namespace morvex::core
