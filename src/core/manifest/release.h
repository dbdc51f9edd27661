// Turns the bytes of a release manifest into a verified Package, or exactly one failure text.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "core/manifest/package.h"

namespace morvex::core {

// Verifies against the built-in release public key.
std::expected<Package, std::string> verify_release(std::string_view body, std::string_view division,
                                                   std::string_view target);

// Same, against the given public key text (base64 of a minisign public-key file), for the maker's
// tools and for tests with other keys.
std::expected<Package, std::string> verify_release(std::string_view body, std::string_view division,
                                                   std::string_view target,
                                                   std::string_view public_key_base64);

}  // namespace morvex::core
