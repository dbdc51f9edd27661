// The permission bits a new file or folder is created with; the umask takes its share of them.
#pragma once

#include <sys/types.h>

#include "base/native_file.h"

namespace morvex::base {

inline mode_t new_file_permissions(FileMode mode) {
  return mode == FileMode::owner_only ? 0600 : 0666;
}

}  // namespace morvex::base
