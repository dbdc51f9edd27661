// Semantic Versioning 2.0.0 versions, strictly as the grammar at semver.org defines them.
#pragma once

#include <compare>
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

// Precedence: the core numbers, then a pre-release below its release, identifier by identifier
// (numbers numerically and below words, words in ASCII order, more identifiers above fewer). Build
// metadata takes no part, so two versions may be equivalent without being equal.
std::strong_ordering precedence(const SemanticVersion& left, const SemanticVersion& right);

}  // namespace morvex::core
