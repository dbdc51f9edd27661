// Handling of secret bytes: wiping them, comparing them in constant time, drawing random ones.
#pragma once

#include <cstdint>
#include <span>

namespace morvex::core {

// Overwrites with zeros in a way the compiler does not remove.
void wipe_bytes(std::span<std::uint8_t> bytes);
void wipe_bytes(std::span<char> bytes);

// Equal contents, in a time that does not depend on where they differ. Spans of unequal size
// are unequal.
bool equal_in_constant_time(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

// Fills with bytes from the system's secure random source; false when there is none.
bool random_bytes(std::span<std::uint8_t> bytes);

}  // namespace morvex::core
