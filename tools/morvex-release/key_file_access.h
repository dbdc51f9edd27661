// Whether a secret-key file is kept from other users, checked before its key is used.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace morvex::release_tool {

// Fails, naming the file and how to close it, when users other than its owner may read or change
// it.
std::expected<void, std::string> check_key_file_is_private(const std::filesystem::path& path);

}  // namespace morvex::release_tool
