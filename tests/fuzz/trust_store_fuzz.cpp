// Fuzz target: the trust store's reader, the PEM blocks of a certificate setting and the roots
// taken from them (plain certificates and the trusted form with its settings). The first byte
// picks what the rest is: a PEM text, or the DER of a CERTIFICATE or a TRUSTED CERTIFICATE block,
// so that the fuzzer also reaches the DER reader without having to find base64 first.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/base64.h"
#include "core/http/pem_blocks.h"
#include "core/http/tls_root_certificate.h"
#include "tests/fuzz/fuzz_promise.h"

namespace morvex::core {
namespace {

using fuzz::require;

// The base64 body of a PEM block, in lines of 64 as OpenSSL writes them.
std::string pem_body(std::string_view der) {
  const std::string base64 = base::encode_base64(der);
  std::string body;
  for (std::size_t at = 0; at < base64.size(); at += 64) {
    body += base64.substr(at, 64);
    body += '\n';
  }
  return body;
}

// A "-----BEGIN <label>-----" line, trailing blanks and a CR allowed, with no dashes run inside.
bool is_begin_line(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
    line.remove_suffix(1);
  }
  constexpr std::string_view begin = "-----BEGIN ";
  constexpr std::string_view dashes = "-----";
  if (!line.starts_with(begin) || line.size() < begin.size() + dashes.size() ||
      !line.ends_with(dashes)) {
    return false;
  }
  const std::string_view label =
      line.substr(begin.size(), line.size() - begin.size() - dashes.size());
  return label.find(dashes) == std::string_view::npos;
}

bool holds_begin_line(std::string_view body) {
  for (std::size_t start = 0; start < body.size();) {
    const std::size_t newline = std::min(body.find('\n', start), body.size());
    if (is_begin_line(body.substr(start, newline - start))) return true;
    start = newline + 1;
  }
  return false;
}

bool is_within(std::string_view part, std::string_view whole) {
  return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

void check_root(const std::optional<std::string>& root) {
  if (!root) return;
  require(!root->empty() && static_cast<std::uint8_t>(root->front()) == 0x30,
          "a root is a DER SEQUENCE");
  const std::string body = pem_body(*root);
  require(tls_root_certificate({"CERTIFICATE", body}) == root,
          "a root kept is kept again as a plain certificate");
}

void check_pem_text(std::string_view text) {
  for (const PemBlock& block : pem_blocks(text)) {
    require(is_within(block.label, text) && is_within(block.body, text),
            "a block is a part of the text");
    require(!holds_begin_line(block.body), "no BEGIN line lies inside a block");
    check_root(tls_root_certificate(block));
  }
}

void check_der(std::string_view der, std::string_view label) {
  const std::string body = pem_body(der);
  const auto root = tls_root_certificate({label, body});
  check_root(root);
  if (!root) return;
  require(der.starts_with(*root), "a root is the start of the block's DER");
  if (label == "CERTIFICATE") require(*root == der, "a plain certificate is kept whole");
}

}  // namespace
}  // namespace morvex::core

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0:
      morvex::core::check_pem_text(rest);
      break;
    case 1:
      morvex::core::check_der(rest, "CERTIFICATE");
      break;
    default:
      morvex::core::check_der(rest, "TRUSTED CERTIFICATE");
      break;
  }
  return 0;
}
