/*
 * Turns the text of minisign public key and signature files into structs, and checks a message
 * against them. Both parsers split the text into lines, decode the base64 ones to an exact size
 * and cut the fields out at fixed offsets. Parsing checks layout and algorithm only; the message
 * and the trusted comment are proven by verify_minisign, which has to run afterwards.
 */
#include "core/manifest/minisign.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <vector>

#include "base/base64.h"
#include "core/crypto/blake2b.h"
#include "core/crypto/ed25519.h"
#include "core/manifest/minisign_format.h"
#include "core/manifest/unicode_whitespace.h"

namespace morvex::core {
namespace {

constexpr std::string_view kInvalidEncoding = "Invalid encoding in minisign data";
constexpr std::string_view kUnsupportedAlgorithm =
    "This signature algorithm is not supported by this implementation";
using minisign_format::kKeyAlgorithm;
using minisign_format::kLegacyAlgorithm;
using minisign_format::kPrehashedAlgorithm;
using minisign_format::kTrustedCommentPrefix;

constexpr std::size_t kAlgorithmBytes = 2;
// The decoded bytes are the algorithm, the key id, then the key or signature: 2 + 8 + 32 = 42 and
// 2 + 8 + 64 = 74.
constexpr std::size_t kPublicKeyBytes = kAlgorithmBytes + 8 + 32;
constexpr std::size_t kSignatureBytes = kAlgorithmBytes + 8 + 64;

// The lines of a file: split at "\n", each without a trailing "\r"; a final "\n" ends the last
// line rather than starting an empty one.
std::vector<std::string_view> split_lines(std::string_view text) {
  // The lines are views into `text`, which must outlive them. "a\r\n\nb\n" gives "a", "" and "b";
  // empty text gives no lines.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// A base64 line of the file, which must decode to exactly `size` bytes.
std::optional<std::string> decode_line(std::string_view line, std::size_t size) {
  auto bytes = base::decode_base64(trim_unicode_white_space(line));
  if (!bytes || bytes->size() != size) return std::nullopt;
  return std::move(*bytes);
}

template <std::size_t N>
std::array<std::uint8_t, N> bytes_at(std::string_view bytes, std::size_t offset) {
  // Starts uninitialized, so `bytes` must hold N bytes from `offset` on; the exact size enforced
  // by decode_line guarantees that.
  std::array<std::uint8_t, N> out;
  std::ranges::transform(bytes.substr(offset, N), out.begin(),
                         [](char byte) { return static_cast<std::uint8_t>(byte); });
  return out;
}

}  // namespace

std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view text) {
  const auto lines = split_lines(text);
  // The first line is required but its content is ignored, as are lines after the second.
  if (lines.size() < 2) return std::unexpected(std::string(kInvalidEncoding));
  const auto bytes = decode_line(lines[1], kPublicKeyBytes);
  if (!bytes) return std::unexpected(std::string(kInvalidEncoding));
  // Tested after the size, so an unknown algorithm with data of another length is reported as an
  // encoding fault.
  if (std::string_view(*bytes).substr(0, kAlgorithmBytes) != kKeyAlgorithm) {
    return std::unexpected(std::string(kUnsupportedAlgorithm));
  }
  MinisignPublicKey key;
  key.key_id = bytes_at<8>(*bytes, kAlgorithmBytes);
  key.key = bytes_at<32>(*bytes, kAlgorithmBytes + 8);
  return key;
}

std::expected<MinisignSignature, std::string> parse_minisign_signature(std::string_view text) {
  const auto lines = split_lines(text);
  if (lines.size() < 4) return std::unexpected(std::string(kInvalidEncoding));
  const auto signature_bytes = decode_line(lines[1], kSignatureBytes);
  const auto global_bytes = decode_line(lines[3], std::tuple_size_v<Ed25519Signature>);
  if (!signature_bytes || !global_bytes || !lines[2].starts_with(kTrustedCommentPrefix)) {
    return std::unexpected(std::string(kInvalidEncoding));
  }
  const std::string_view algorithm = std::string_view(*signature_bytes).substr(0, kAlgorithmBytes);
  if (algorithm != kLegacyAlgorithm && algorithm != kPrehashedAlgorithm) {
    return std::unexpected(std::string(kUnsupportedAlgorithm));
  }
  MinisignSignature signature;
  signature.prehashed = algorithm == kPrehashedAlgorithm;
  signature.key_id = bytes_at<8>(*signature_bytes, kAlgorithmBytes);
  signature.signature = bytes_at<64>(*signature_bytes, kAlgorithmBytes + 8);
  // Kept untrimmed apart from the line ending, because the global signature covers these exact
  // bytes and losing a trailing space would make it fail.
  signature.trusted_comment = lines[2].substr(kTrustedCommentPrefix.size());
  signature.global_signature = bytes_at<64>(*global_bytes, 0);
  return signature;
}

bool verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                     std::string_view message) {
  if (key.key_id != signature.key_id) return false;
  // A prehashed signature covers the 64-byte BLAKE2b digest of the message, a legacy one the
  // message itself.
  if (signature.prehashed) {
    const Blake2b512Digest digest = blake2b512(message);
    const std::string_view digest_text(reinterpret_cast<const char*>(digest.data()), digest.size());
    if (!ed25519_verify(key.key, signature.signature, digest_text)) return false;
  } else if (!ed25519_verify(key.key, signature.signature, message)) {
    return false;
  }

  // The second signature covers the 64 raw bytes of the first followed by the comment without its
  // prefix. This ties the comment to that signature, so a comment taken from another file fails.
  std::string global_message(signature.signature.begin(), signature.signature.end());
  global_message += signature.trusted_comment;
  return ed25519_verify(key.key, signature.global_signature, global_message);
}

}  // namespace morvex::core
