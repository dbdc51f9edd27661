#include "core/http/trusted_roots.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <set>
#include <string_view>
#include <vector>

#include "base/base64.h"
#include "base/configuration_file.h"
#include "base/file_system.h"
#include "base/native_environment.h"
#include "core/http/pem_blocks.h"
#include "core/http/tls_root_certificate.h"

namespace morvex::core {
namespace {

// Cap on one file, so that a variable naming something huge cannot exhaust memory.
constexpr std::uintmax_t kMaxCertificateFileBytes = 16 * 1024 * 1024;

using Roots = std::expected<std::optional<std::string>, std::string>;

// Collects the roots of one PEM text, keyed by their DER encoding so that a root that is listed
// twice (a hashed link beside its file) counts once. Other PEM blocks are skipped.
void collect_file(const base::Path& file, std::set<std::string>& der_certificates) {
  const auto pem = base::read_configuration_file(file, kMaxCertificateFileBytes);
  if (!pem) return;
  for (const PemBlock& block : pem_blocks(*pem)) {
    if (auto der = tls_root_certificate(block)) der_certificates.insert(std::move(*der));
  }
}

void collect_directory(const base::Path& directory, std::set<std::string>& der_certificates) {
  auto names = base::directory_names(directory);
  if (!names) return;
  std::ranges::sort(*names);
  for (const std::string& name : *names)
    collect_file(directory / name, der_certificates);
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

Roots read_trusted_roots(const std::optional<std::string>& file,
                         const std::optional<std::string>& directories) {
  if (!file && !directories) return std::nullopt;
  std::set<std::string> der_certificates;
  if (file) collect_file(base::Path(*file), der_certificates);
  if (directories) {
    // A search list, like PATH.
    const char separator = base::path_separator() == '\\' ? ';' : ':';
    std::string_view rest = *directories;
    while (!rest.empty()) {
      const std::size_t end = std::min(rest.find(separator), rest.size());
      if (end > 0) collect_directory(base::Path(rest.substr(0, end)), der_certificates);
      rest.remove_prefix(std::min(end + 1, rest.size()));
    }
  }
  if (der_certificates.empty()) {
    return std::unexpected("SSL_CERT_FILE and SSL_CERT_DIR name no certificate");
  }
  return to_pem_bundle(der_certificates);
}

}  // namespace

std::expected<std::optional<std::string>, std::string> trusted_roots_from_environment() {
  // Every client of the process shares one reading: a large certificate folder is read once,
  // not once per client. Variables changed since are read afresh.
  struct Reading {
    std::optional<std::string> file;
    std::optional<std::string> directories;
    Roots roots;
  };
  static std::mutex mutex;
  static std::optional<Reading> last;

  auto file = base::native_environment_value("SSL_CERT_FILE");
  auto directories = base::native_environment_value("SSL_CERT_DIR");
  const std::scoped_lock lock(mutex);
  if (!last || last->file != file || last->directories != directories) {
    Roots roots = read_trusted_roots(file, directories);
    last = Reading{std::move(file), std::move(directories), std::move(roots)};
  }
  return last->roots;
}

}  // namespace morvex::core
