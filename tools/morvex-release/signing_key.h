// The maker's signing key for `morvex-release publish`.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "core/manifest/minisign_secret_key.h"

namespace morvex::release_tool {

inline constexpr const char* kPasswordVariable = "MORVEX_KEY_PASSWORD";

// Reads and unlocks a minisign secret-key file. The password of a protected key comes from
// MORVEX_KEY_PASSWORD when that is set, else from a prompt on the terminal.
std::expected<core::MinisignSecretKey, std::string> load_signing_key(
    const std::filesystem::path& path);

}  // namespace morvex::release_tool
