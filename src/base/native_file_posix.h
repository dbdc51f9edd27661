// The POSIX side of files, shared by NativeFile and Folder.
#pragma once

#include <sys/types.h>

#include <expected>
#include <string>

#include "base/native_file.h"
#include "base/unique_fd.h"

namespace morvex::base {

// The permission bits a new file is created with; the umask takes its share of them.

inline mode_t new_file_permissions(FileMode mode) {
  return mode == FileMode::owner_only ? 0600 : 0666;
}

// A descriptor opened non-blocking, kept only when it is a regular file and then made blocking,
// to be read the ordinary way; the text says what else it is.
std::expected<int, std::string> keep_if_regular(UniqueFd fd);

}  // namespace morvex::base
