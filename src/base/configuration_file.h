// Files that the user's settings name, read as other programs read their configuration.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/path.h"

namespace morvex::base {

// The whole contents of the regular file at `path`, symbolic links followed (unlike the
// downloaded package, which is never opened through a link). nullopt when it is no regular file,
// cannot be read, or holds more than max_bytes.
std::optional<std::string> read_configuration_file(const Path& path, std::uintmax_t max_bytes);

}  // namespace morvex::base
