#include "core/http/trusted_roots.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/base64.h"
#include "base/native_environment.h"
#include "base/native_file.h"

namespace morvex::core {
namespace {

// Cap on one file, so that a variable naming something huge cannot exhaust memory.
constexpr std::uintmax_t kMaxCertificateFileBytes = 16 * 1024 * 1024;

std::optional<std::string> read_small_file(const std::filesystem::path& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error) ||
      std::filesystem::file_size(path, error) > kMaxCertificateFileBytes || error) {
    return std::nullopt;
  }
  // A plain read-only handle: iostreams would bring the whole locale machinery into the program.
  auto file = base::NativeFile::open_held(path);
  if (!file) return std::nullopt;
  std::string contents;
  std::array<std::byte, 16 * 1024> buffer{};
  for (;;) {
    const auto count = file->read(buffer);
    if (!count) return std::nullopt;
    if (*count == 0) return contents;
    if (contents.size() + *count > kMaxCertificateFileBytes) return std::nullopt;
    contents.append(reinterpret_cast<const char*>(buffer.data()), *count);
  }
}

struct PemBlock {
  std::string_view label;
  std::string_view body;
};

// The next "-----BEGIN <label>-----" ... "-----END <label>-----" block of `text`, which moves past
// it. A BEGIN line without its END line is skipped.
std::optional<PemBlock> next_pem_block(std::string_view& text) {
  constexpr std::string_view kBegin = "-----BEGIN ";
  constexpr std::string_view kDashes = "-----";
  for (;;) {
    const std::size_t begin = text.find(kBegin);
    if (begin == std::string_view::npos) return std::nullopt;
    text.remove_prefix(begin + kBegin.size());
    const std::size_t label_end = text.find(kDashes);
    if (label_end == std::string_view::npos) return std::nullopt;
    const std::string_view label = text.substr(0, label_end);
    if (label.find('\n') != std::string_view::npos) continue;
    const std::string end_line = "-----END " + std::string(label) + std::string(kDashes);
    const std::size_t body_start = label_end + kDashes.size();
    const std::size_t body_end = text.find(end_line, body_start);
    if (body_end == std::string_view::npos) continue;
    const PemBlock block{label, text.substr(body_start, body_end - body_start)};
    text.remove_prefix(body_end + end_line.size());
    return block;
  }
}

// One DER element with the given tag at the start of `der`: its contents, and `der` moves past it.
std::optional<std::string_view> take_der_element(std::string_view& der, std::uint8_t tag) {
  if (der.size() < 2 || static_cast<std::uint8_t>(der[0]) != tag) return std::nullopt;
  std::size_t length = static_cast<std::uint8_t>(der[1]);
  std::size_t header = 2;
  if (length >= 0x80) {
    const std::size_t length_bytes = length - 0x80;
    // Definite lengths of one to four bytes; a certificate is never larger.
    if (length_bytes < 1 || length_bytes > 4 || der.size() < 2 + length_bytes) return std::nullopt;
    length = 0;
    for (std::size_t i = 0; i < length_bytes; ++i) {
      length = (length << 8) | static_cast<std::uint8_t>(der[2 + i]);
    }
    header += length_bytes;
  }
  if (der.size() - header < length) return std::nullopt;
  const std::string_view contents = der.substr(header, length);
  der.remove_prefix(header + length);
  return contents;
}

// The DER of the certificate in a CERTIFICATE block, or in a TRUSTED CERTIFICATE block without the
// trust settings that follow it; nullopt for anything not shaped like an X.509 certificate (a
// SEQUENCE of the signed part, the signature algorithm and the signature). The TLS library parses
// it in full when it loads the roots.
std::optional<std::string> certificate_der(const PemBlock& block) {
  const bool trusted = block.label == "TRUSTED CERTIFICATE";
  if (!trusted && block.label != "CERTIFICATE" && block.label != "X509 CERTIFICATE") {
    return std::nullopt;
  }
  std::string base64(block.body);
  std::erase_if(base64, [](char c) { return c == '\r' || c == '\n' || c == ' ' || c == '\t'; });
  const auto der = base::decode_base64(base64);
  if (!der) return std::nullopt;

  constexpr std::uint8_t kSequence = 0x30;
  constexpr std::uint8_t kBitString = 0x03;
  std::string_view rest = *der;
  auto certificate = take_der_element(rest, kSequence);
  if (!certificate || (!trusted && !rest.empty())) return std::nullopt;
  std::string_view parts = *certificate;
  if (!take_der_element(parts, kSequence) || !take_der_element(parts, kSequence) ||
      !take_der_element(parts, kBitString) || !parts.empty()) {
    return std::nullopt;
  }
  return std::string(der->substr(0, der->size() - rest.size()));
}

// Collects the certificates of one PEM text, keyed by their DER encoding so that a root that is
// listed twice (a hashed link beside its file) counts once. Other PEM blocks are skipped.
void collect_certificates(std::string_view pem, std::set<std::string>& der_certificates) {
  while (const auto block = next_pem_block(pem)) {
    if (auto der = certificate_der(*block)) der_certificates.insert(std::move(*der));
  }
}

void collect_directory(const std::filesystem::path& directory,
                       std::set<std::string>& der_certificates) {
  std::error_code error;
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
    files.push_back(entry.path());
  }
  std::ranges::sort(files);
  for (const auto& file : files) {
    if (const auto contents = read_small_file(file))
      collect_certificates(*contents, der_certificates);
  }
}

std::string to_pem_bundle(const std::set<std::string>& der_certificates) {
  constexpr std::size_t kLineLength = 64;
  std::string pem;
  for (const std::string& der : der_certificates) {
    const std::string base64 = base::encode_base64(der);
    pem += "-----BEGIN CERTIFICATE-----\n";
    for (std::size_t at = 0; at < base64.size(); at += kLineLength) {
      pem += base64.substr(at, kLineLength);
      pem += '\n';
    }
    pem += "-----END CERTIFICATE-----\n";
  }
  return pem;
}

}  // namespace

std::expected<std::optional<std::string>, std::string> trusted_roots_from_environment() {
  const auto file = base::native_environment_value("SSL_CERT_FILE");
  const auto directories = base::native_environment_value("SSL_CERT_DIR");
  if (!file && !directories) return std::nullopt;

  std::set<std::string> der_certificates;
  if (file) {
    if (const auto contents = read_small_file(*file)) {
      collect_certificates(*contents, der_certificates);
    }
  }
  if (directories) {
    // A search list, like PATH.
    using Char = std::filesystem::path::value_type;
    constexpr Char separator =
        std::filesystem::path::preferred_separator == Char('\\') ? Char(';') : Char(':');
    std::basic_string_view<Char> rest = *directories;
    while (!rest.empty()) {
      const std::size_t end = std::min(rest.find(separator), rest.size());
      if (end > 0) collect_directory(std::filesystem::path(rest.substr(0, end)), der_certificates);
      rest.remove_prefix(std::min(end + 1, rest.size()));
    }
  }
  if (der_certificates.empty()) {
    return std::unexpected("SSL_CERT_FILE and SSL_CERT_DIR name no certificate");
  }
  return to_pem_bundle(der_certificates);
}

}  // namespace morvex::core
