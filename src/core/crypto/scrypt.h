// scrypt (RFC 7914) as a key-derivation function, through libsodium.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace morvex::core {

// Fills `out`; false when the parameters are out of range or the memory is not available.
bool scrypt(std::string_view password, std::span<const std::uint8_t> salt, std::uint64_t n,
            std::uint32_t r, std::uint32_t p, std::span<std::uint8_t> out);

}  // namespace morvex::core
