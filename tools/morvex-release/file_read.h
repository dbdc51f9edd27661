// Reading a small input file whole, with a cap, for the maker's tool.
#pragma once

#include <cstddef>
#include <expected>
#include <string>

namespace morvex::release_tool {

// At most `cap` bytes from the start of the file. Fails with "cannot read <path>: <reason>".
std::expected<std::string, std::string> read_file_start(const std::string& path, std::size_t cap);

}  // namespace morvex::release_tool
