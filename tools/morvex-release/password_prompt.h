// Asking the person at the terminal for a password, without showing what they type.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace morvex::release_tool {

// Reads one line from the terminal (not from standard input) with echo off. Fails when the process
// has no terminal.
std::expected<std::string, std::string> read_password_from_terminal(std::string_view prompt);

}  // namespace morvex::release_tool
