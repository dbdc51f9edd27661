// Decoding a command's arguments: each member must be present and a JSON string.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "shell/json.h"

namespace morvex::host {

// Fails with the shell's argument failure, e.g.
// "invalid args `division` for command `preview_package`: missing field".
std::expected<std::string, std::string> string_arg(const shell::Json& args, std::string_view member,
                                                   std::string_view command);

}  // namespace morvex::host
