/*
 * Checks a release manifest from the outside in and returns the entry only when each step has
 * passed. The body is read as a JSON envelope of two base64 strings, the signature is verified
 * over the decoded bytes of the first, and those same bytes are then parsed as the package entry
 * and compared with the division and target asked for. The first failing step ends the run, and
 * its error text goes to the caller. An expiry is parsed and passed on, not compared with a clock.
 */
#include "core/manifest/release.h"

#include <morvex/build_constants.h>

#include <algorithm>
#include <array>

#include "base/base64.h"
#include "base/utf8.h"
#include "core/manifest/divisions.h"
#include "core/manifest/json_reader.h"
#include "core/manifest/minisign.h"
#include "core/manifest/semver.h"
#include "core/manifest/unicode_whitespace.h"
#include "core/manifest/utc_time.h"

namespace morvex::core {
namespace {

constexpr std::string_view kInvalidMetadata = "Invalid release metadata";
constexpr std::string_view kInvalidSignature = "The Morvex release signature is invalid.";
constexpr std::string_view kMismatch = "Release does not match the selected app and platform.";

struct Envelope {
  std::string signed_base64;
  std::string signature_base64;
};

std::expected<Envelope, std::string> parse_envelope(std::string_view body) {
  Envelope envelope;
  // The reader writes through these pointers, so the strings must outlive the call.
  const std::array<JsonField, 2> fields = {{
      {"signed", &envelope.signed_base64},
      {"signature", &envelope.signature_base64},
  }};
  if (auto read = read_json_struct(body, "Envelope", fields); !read) {
    return std::unexpected(std::move(read.error()));
  }
  return envelope;
}

std::expected<Package, std::string> parse_package(std::string_view message) {
  Package package;
  // Read as text first, because the reader fills only strings and integers. An absent member
  // leaves it empty, and the package then has no expiry.
  std::optional<std::string> expires;
  const std::array<JsonField, 6> fields = {{
      {"division", &package.division},
      {"target", &package.target},
      {"version", &package.version},
      {"bytes", &package.bytes},
      {"sha256", &package.sha256},
      {"expires", &expires},
  }};
  if (auto read = read_json_struct(message, "Package", fields); !read) {
    return std::unexpected(std::move(read.error()));
  }
  if (expires) {
    package.expires = parse_utc_time(*expires);
    // An expiry that is present but unreadable rejects the entry; it is not treated as absent.
    if (!package.expires) return std::unexpected(std::string(kMismatch));
  }
  return package;
}

// Base64 text that carries a UTF-8 file (the signature, the public key): surrounding white space
// is not part of the encoding.
std::expected<std::string, std::string> decode_base64_text(std::string_view text) {
  auto bytes = base::decode_base64(trim_unicode_white_space(text));
  if (!bytes) return bytes;
  if (auto utf8 = base::check_utf8(*bytes); !utf8) return std::unexpected(std::move(utf8.error()));
  return bytes;
}

// Exactly 64 characters, two for each of the 32 digest bytes. Upper-case digits fail.
bool is_lower_hex_sha256(std::string_view digest) {
  return digest.size() == 64 && std::ranges::all_of(digest, [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// A valid signature does not show that the entry is the one asked for, so a signed entry for
// another target fails here. Both size bounds are inclusive: 512 and 2^30 bytes pass, 511 does
// not.
bool matches_request(const Package& package, std::string_view division, std::string_view target) {
  return package.division == division && package.target == target &&
         parse_semver(package.version).has_value() && package.bytes >= kMinPackageBytes &&
         package.bytes <= kMaxPackageBytes && is_lower_hex_sha256(package.sha256);
}

}  // namespace

std::expected<Package, std::string> verify_release(std::string_view body, std::string_view division,
                                                   std::string_view target) {
  return verify_release(body, division, target, build::kReleasePublicKey);
}

std::expected<Package, std::string> verify_release(std::string_view body, std::string_view division,
                                                   std::string_view target,
                                                   std::string_view public_key_base64) {
  // The limit is tested before any parsing, so a larger body costs no more than this; exactly
  // 16384 bytes still pass.
  if (body.size() > kMaxManifestBytes) return std::unexpected(std::string(kInvalidMetadata));
  if (!is_division(division)) {
    return std::unexpected(std::string(kInvalidMetadata));
  }

  const auto envelope = parse_envelope(body);
  if (!envelope) return std::unexpected(envelope.error());
  // The signature covers these decoded bytes, not the base64 text in the envelope.
  const auto message = base::decode_base64(envelope->signed_base64);
  if (!message) return std::unexpected(message.error());

  const auto key_text = decode_base64_text(public_key_base64);
  if (!key_text) return std::unexpected(key_text.error());
  const auto key = parse_minisign_public_key(*key_text);
  if (!key) return std::unexpected(key.error());

  const auto signature_text = decode_base64_text(envelope->signature_base64);
  if (!signature_text) return std::unexpected(signature_text.error());
  const auto signature = parse_minisign_signature(*signature_text);
  if (!signature) return std::unexpected(signature.error());

  // Nothing of the entry is read before its exact bytes are known to be signed.
  if (!verify_minisign(*key, *signature, *message)) {
    return std::unexpected(std::string(kInvalidSignature));
  }

  auto package = parse_package(*message);
  if (!package) return package;
  if (!matches_request(*package, division, target)) return std::unexpected(std::string(kMismatch));
  return package;
}

}  // namespace morvex::core
