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

struct PrivateDirFailure {
  std::string text;  // the I/O failure text
  bool name_taken;   // only the name was taken: another name may do
};

// Creates a directory that only the current user may enter.
std::expected<void, PrivateDirFailure> create_private_dir(const base::Path& path);

}  // namespace morvex::core
