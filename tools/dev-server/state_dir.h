// The per-user folder where the development server keeps its CA and certificate between runs.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "base/unique_fd.h"

namespace morvex::dev_server {

// $XDG_STATE_HOME/morvex-dev-server, else ~/.local/state/morvex-dev-server.
std::expected<std::filesystem::path, std::string> default_state_dir();

// Creates the folder and any missing parents private to the user (0700), or makes an existing one
// private. Refuses a folder that belongs to someone else.
std::expected<void, std::string> ensure_private_dir(const std::filesystem::path& dir);

// Holds an exclusive lock on dir/lock, so two servers starting at once do not both make a CA.
std::expected<base::UniqueFd, std::string> lock_state_dir(const std::filesystem::path& dir);

}  // namespace morvex::dev_server
