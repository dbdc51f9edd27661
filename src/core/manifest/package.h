// The signed release entry and the bounds the installer enforces on it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace morvex::core {

inline constexpr std::size_t kMaxManifestBytes = 16384;
inline constexpr std::uint64_t kMinPackageBytes = 512;
inline constexpr std::uint64_t kMaxPackageBytes = std::uint64_t{1} << 30;

struct Package {
  std::string division;
  std::string target;
  std::string version;
  std::uint64_t bytes = 0;
  std::string sha256;
  // When the signed entry stops being news; entries signed before expiries existed have none.
  std::optional<std::chrono::sys_seconds> expires{};

  bool operator==(const Package&) const = default;
};

// Compact JSON with the members in the order division, target, version, bytes, sha256 and, when
// there is one, expires.
std::string to_json(const Package& package);

}  // namespace morvex::core
