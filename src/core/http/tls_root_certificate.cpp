#include "core/http/tls_root_certificate.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/base64.h"

namespace morvex::core {
namespace {

constexpr std::uint8_t kBitString = 0x03;
constexpr std::uint8_t kOctetString = 0x04;
constexpr std::uint8_t kObjectIdentifier = 0x06;
constexpr std::uint8_t kUtf8String = 0x0c;
constexpr std::uint8_t kSequence = 0x30;
constexpr std::uint8_t kContext0 = 0xa0;
constexpr std::uint8_t kContext1 = 0xa1;

// The contents of the object identifiers 1.3.6.1.5.5.7.3.1 (TLS server authentication) and
// 2.5.29.37.0 (any extended key usage).
constexpr std::string_view kServerAuth = "\x2b\x06\x01\x05\x05\x07\x03\x01";
constexpr std::string_view kAnyUse{"\x55\x1d\x25\x00", 4};

bool next_tag_is(std::string_view der, std::uint8_t tag) {
  return !der.empty() && static_cast<std::uint8_t>(der[0]) == tag;
}

// One DER element with the given tag at the start of `der`: its contents, and `der` moves past it.
// nullopt, leaving `der` as it was, for another tag or a length that the input cannot hold.
std::optional<std::string_view> take_element(std::string_view& der, std::uint8_t tag) {
  if (der.size() < 2 || !next_tag_is(der, tag)) return std::nullopt;
  std::size_t length = static_cast<std::uint8_t>(der[1]);
  std::size_t header = 2;
  if (length >= 0x80) {
    const std::size_t length_bytes = length - 0x80;
    // Definite lengths of one to four bytes; a certificate is never larger.
    if (length_bytes < 1 || length_bytes > 4 || der.size() - header < length_bytes) {
      return std::nullopt;
    }
    length = 0;
    for (std::size_t i = 0; i < length_bytes; ++i) {
      length = (length << 8) | static_cast<std::uint8_t>(der[header + i]);
    }
    header += length_bytes;
  }
  if (der.size() - header < length) return std::nullopt;
  const std::string_view contents(der.data() + header, length);
  der = std::string_view(der.data() + header + length, der.size() - header - length);
  return contents;
}

struct UseList {
  bool present = false;
  bool server_authentication = false;  // names TLS server authentication or any use
};

// An optional SEQUENCE OF OBJECT IDENTIFIER with the given tag. nullopt when malformed.
std::optional<UseList> take_use_list(std::string_view& der, std::uint8_t tag) {
  UseList list;
  if (!next_tag_is(der, tag)) return list;
  auto uses = take_element(der, tag);
  if (!uses) return std::nullopt;
  list.present = true;
  while (!uses->empty()) {
    const auto use = take_element(*uses, kObjectIdentifier);
    if (!use) return std::nullopt;
    if (*use == kServerAuth || *use == kAnyUse) list.server_authentication = true;
  }
  return list;
}

// The trust settings OpenSSL appends to a certificate in its trusted form: a SEQUENCE of the
// trusted uses, [0] the rejected uses, an alias, a key identifier and [1] other data, each
// optional. Like OpenSSL's check for TLS servers: a rejection of server authentication or of any
// use wins; a list of trusted uses must name one of them; without either list the certificate
// counts as a plain one. Settings that cannot be read trust nothing.
bool settings_allow_tls_servers(std::string_view settings) {
  if (settings.empty()) return true;
  auto fields = take_element(settings, kSequence);
  if (!fields || !settings.empty()) return false;
  const auto trusted = take_use_list(*fields, kSequence);
  const auto rejected = take_use_list(*fields, kContext0);
  if (!trusted || !rejected) return false;
  for (const std::uint8_t tag : {kUtf8String, kOctetString, kContext1}) {
    if (next_tag_is(*fields, tag) && !take_element(*fields, tag)) return false;
  }
  if (!fields->empty()) return false;
  if (rejected->server_authentication) return false;
  return !trusted->present || trusted->server_authentication;
}

}  // namespace

std::optional<std::string> tls_root_certificate(const PemBlock& block) {
  const bool trusted_form = block.label == "TRUSTED CERTIFICATE";
  if (!trusted_form && block.label != "CERTIFICATE" && block.label != "X509 CERTIFICATE") {
    return std::nullopt;
  }
  std::string base64(block.body);
  std::erase_if(base64, [](char c) { return c == '\r' || c == '\n' || c == ' ' || c == '\t'; });
  const auto der = base::decode_base64(base64);
  if (!der) return std::nullopt;

  std::string_view rest = *der;
  auto certificate = take_element(rest, kSequence);
  if (!certificate) return std::nullopt;
  std::string_view parts = *certificate;
  if (!take_element(parts, kSequence) || !take_element(parts, kSequence) ||
      !take_element(parts, kBitString) || !parts.empty()) {
    return std::nullopt;
  }
  if (trusted_form ? !settings_allow_tls_servers(rest) : !rest.empty()) return std::nullopt;
  return der->substr(0, der->size() - rest.size());
}

}  // namespace morvex::core
