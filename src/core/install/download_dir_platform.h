// Per-OS pieces of the download directory; implemented in download_dir_posix.cpp and
// download_dir_win32.cpp.
#pragma once

#include <expected>
#include <span>
#include <string>

#include "base/path.h"

namespace morvex::core {

// Fills bytes from the operating system's random source.
std::expected<void, std::string> fill_random(std::span<unsigned char> bytes);

// Creates a directory that only the current user may enter: 0 on success, else the OS error code.
int create_private_dir(const base::Path& path);

// True when create_private_dir failed only because the name is taken.
bool is_name_taken(int os_error);

}  // namespace morvex::core
