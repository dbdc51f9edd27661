// SHA-256 of what the host served, as lowercase hexadecimal, through the system's own hashing.
#pragma once

#include <string>
#include <string_view>

namespace standin {

// Empty when the system cannot hash.
std::string sha256_hex(std::string_view bytes);

}  // namespace standin
