// Per-OS pieces of the download directory; implemented in download_dir_posix.cpp and
// download_dir_win32.cpp.
#pragma once

#include <expected>
#include <filesystem>
#include <span>
#include <string>

namespace morvex::core {

// The current user's temporary-files folder.
std::expected<std::filesystem::path, std::string> user_temp_dir();

// Fills bytes from the operating system's random source.
std::expected<void, std::string> fill_random(std::span<unsigned char> bytes);

// Creates a directory that only the current user may enter: 0 on success, else the OS error code.
int create_private_dir(const std::filesystem::path& path);

// True when create_private_dir failed only because the name is taken.
bool is_name_taken(int os_error);

// Removes the directory and everything in it, best effort. A link inside is removed itself; what
// it points to is left alone.
void remove_dir_tree(const std::filesystem::path& path);

}  // namespace morvex::core
