// The fixed parts of minisign's files: algorithm tags and the prefixes of the comment lines.
#pragma once

#include <string_view>

namespace morvex::core::minisign_format {

// Signature over the message itself (legacy) and over its BLAKE2b-512 digest; a key's algorithm.
inline constexpr std::string_view kLegacyAlgorithm = "Ed";
inline constexpr std::string_view kPrehashedAlgorithm = "ED";
inline constexpr std::string_view kKeyAlgorithm = "Ed";
// Secret keys: scrypt-sealed or not sealed, with a BLAKE2b checksum.
inline constexpr std::string_view kScryptKdf = "Sc";
inline constexpr std::string_view kNoKdf{"\0\0", 2};
inline constexpr std::string_view kBlake2bChecksum = "B2";

inline constexpr std::string_view kUntrustedCommentPrefix = "untrusted comment: ";
inline constexpr std::string_view kTrustedCommentPrefix = "trusted comment: ";

}  // namespace morvex::core::minisign_format
