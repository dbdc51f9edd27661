/*
 * Gathers the root certificates named by SSL_CERT_FILE and SSL_CERT_DIR into one PEM text. Each
 * readable file is scanned block by block, its certificates go into a shared set of DER encodings,
 * and the set is written out again as PEM. Unreadable files and damaged blocks are passed over, so
 * an error is returned only when a variable is set and no certificate at all was found. With
 * neither variable set the result is an empty optional, which is not an error.
 */
#include "package/http/trusted_roots.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/owned.h"
#include "package/os/native_environment.h"

namespace morvex {
namespace {

// OPENSSL_free is a macro, which cannot be handed to base::Owned.
void openssl_free(void* memory) {
  OPENSSL_free(memory);
}

using BioPtr = base::Owned<BIO, BIO_free_all>;
using X509Ptr = base::Owned<X509, X509_free>;
template <class T>
using OpenSslMemory = base::Owned<T, openssl_free>;

// Cap on one file, so that a variable naming something huge cannot exhaust memory.
constexpr std::uintmax_t kMaxCertificateFileBytes = 16 * 1024 * 1024;

std::optional<std::string> read_small_file(const std::filesystem::path& path) {
  std::error_code error;
  // Follows symbolic links, so a hashed link counts as its target. A failing file_size returns the
  // largest uintmax_t, which is over the cap as well.
  if (!std::filesystem::is_regular_file(path, error) ||
      std::filesystem::file_size(path, error) > kMaxCertificateFileBytes || error) {
    return std::nullopt;
  }
  std::ifstream stream(path, std::ios::binary);
  if (!stream) return std::nullopt;
  std::ostringstream contents;
  contents << stream.rdbuf();
  return contents.str();
}

// Collects the certificates of one PEM text, keyed by their DER encoding so that a root that is
// listed twice (a hashed link beside its file) counts once. Other PEM blocks are skipped.
void collect_certificates(std::string_view pem, std::set<std::string>& der_certificates) {
  // The BIO reads pem in place, so pem must outlive it. The cast to int fits because files over 16
  // MiB were refused.
  BioPtr input(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!input) return;
  for (;;) {
    // Bytes left before this block; comparing with the count afterwards shows whether a failed
    // read moved forward.
    const int before = static_cast<int>(BIO_pending(input.get()));
    char* name = nullptr;
    char* header = nullptr;
    unsigned char* data = nullptr;
    long length = 0;
    const bool read = PEM_read_bio(input.get(), &name, &header, &data, &length) == 1;
    // Owned before the result is looked at, so that the continue and break paths free them too.
    const OpenSslMemory<char> owned_name(name);
    const OpenSslMemory<char> owned_header(header);
    const OpenSslMemory<unsigned char> owned_data(data);
    if (!read) {
      // A damaged block is skipped; the end of the input, or no progress, ends the scan.
      if (static_cast<int>(BIO_pending(input.get())) >= before || BIO_eof(input.get())) break;
      continue;
    }
    const std::string_view kind(name);
    // d2i_X509 advances the pointer it is given, so it gets a copy and data still marks the start.
    const unsigned char* cursor = data;
    X509Ptr certificate;
    if (kind == "CERTIFICATE" || kind == "X509 CERTIFICATE") {
      certificate.reset(d2i_X509(nullptr, &cursor, length));
    } else if (kind == "TRUSTED CERTIFICATE") {
      // This form carries trust settings after the certificate. i2d_X509 below leaves them out, so
      // the same root under either label yields one entry.
      certificate.reset(d2i_X509_AUX(nullptr, &cursor, length));
    }
    if (!certificate) continue;
    // Starting from null makes i2d_X509 allocate the buffer, which is why it is freed below.
    unsigned char* der = nullptr;
    const int der_length = i2d_X509(certificate.get(), &der);
    if (der_length > 0) {
      der_certificates.emplace(reinterpret_cast<const char*>(der),
                               static_cast<std::size_t>(der_length));
    }
    OPENSSL_free(der);
  }
  // Reaching the end of the input leaves an error in OpenSSL's per-thread queue, where a later
  // call could mistake it for its own.
  ERR_clear_error();
}

// Does not descend: read_small_file turns subdirectories away. A directory that cannot be opened
// adds nothing.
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

// The set is ordered by DER bytes, so the same certificates give the same text whichever files
// they came from.
std::string to_pem_bundle(const std::set<std::string>& der_certificates) {
  BioPtr output(BIO_new(BIO_s_mem()));
  for (const std::string& der : der_certificates) {
    const auto* cursor = reinterpret_cast<const unsigned char*>(der.data());
    const X509Ptr certificate(d2i_X509(nullptr, &cursor, static_cast<long>(der.size())));
    if (certificate) PEM_write_bio_X509(output.get(), certificate.get());
  }
  char* data = nullptr;
  // data points into the BIO's own buffer, so it is copied before output is released.
  const long length = BIO_get_mem_data(output.get(), &data);
  return std::string(data, static_cast<std::size_t>(length));
}

}  // namespace

std::expected<std::optional<std::string>, std::string> trusted_roots_from_environment() {
  const auto file = native_environment_value("SSL_CERT_FILE");
  const auto directories = native_environment_value("SSL_CERT_DIR");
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
      // Without a further separator find gives npos, cut here to the remaining length. "/a::/b" on
      // POSIX yields "/a", an empty entry that is skipped, then "/b".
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

}  // namespace morvex
