/*
 * Creates a certificate authority in a temporary directory and issues server certificates from it
 * as PEM files. The constructor makes the key first, then the CA certificate, whose file clients
 * can load as their trust root; issuing later signs with both. Any failing step throws, and the
 * files last as long as the object that owns the directory.
 */
#include "tests/support/test_pki.h"

#include <openssl/pem.h>
#include <openssl/rand.h>

#include <cstdio>
#include <stdexcept>
#include <utility>

namespace morvex::test {
namespace {

// A test run is over well within a day.
constexpr long kValidDays = 1;

template <class T>
T checked(std::expected<T, std::string> made) {
  if (!made) throw std::runtime_error("test PKI: " + made.error());
  return std::move(*made);
}

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(pki::openssl_failure(std::string("test PKI: ") + what));
}

// Either pointer may be null, and that part is then left out. The key is written without
// encryption, as no cipher or passphrase is given.
void write_pem(const std::filesystem::path& path, X509* certificate, EVP_PKEY* key) {
  pki::BioPtr file(BIO_new_file(path.c_str(), "w"));
  check(file != nullptr, "opening a PEM file");
  if (certificate != nullptr) check(PEM_write_bio_X509(file.get(), certificate) == 1, "PEM");
  if (key != nullptr) {
    check(PEM_write_bio_PrivateKey(file.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
          "PEM key");
  }
}

}  // namespace

TestPki::TestPki() : ca_file_(dir_.path() / "ca.pem"), ca_key_(pki::generate_key()) {
  check(ca_key_ != nullptr, "key generation");
  // Random bytes in the name let CAs from different runs or instances be told apart; tag bytes 0a
  // 1b 2c 3d end the name in "0a1b2c3d".
  unsigned char tag[4];
  check(RAND_bytes(tag, sizeof tag) == 1, "random");
  char common_name[64];
  std::snprintf(common_name, sizeof common_name, "Morvex Test CA %02x%02x%02x%02x", tag[0], tag[1],
                tag[2], tag[3]);
  ca_certificate_ = checked(pki::make_ca_certificate(ca_key_.get(), {"", common_name}, kValidDays));
  write_pem(ca_file_, ca_certificate_.get(), nullptr);
}

TestPki::~TestPki() = default;

TestPki& TestPki::shared() {
  // Initialised once even if several threads arrive together, and destroyed at normal process
  // exit, which removes its directory.
  static TestPki pki;
  return pki;
}

ServerCertificate TestPki::issue(const std::vector<std::string>& names) {
  // Covers the counter and the use of the CA's key, so threads can share one instance.
  std::lock_guard lock(mutex_);
  check(!names.empty(), "a server certificate needs a name");
  // Numbers start at 1 and give each pair its own files, so issuing twice for the same names
  // overwrites nothing.
  const int number = ++issued_;
  pki::EvpPkeyPtr key = pki::generate_key();
  check(key != nullptr, "key generation");
  const pki::X509Ptr certificate = checked(pki::issue_server_certificate(
      ca_certificate_.get(), ca_key_.get(), key.get(), {"", names.front()}, names, kValidDays));
  X509* leaf = certificate.get();

  ServerCertificate files{dir_.path() / ("server-" + std::to_string(number) + ".pem"),
                          dir_.path() / ("server-" + std::to_string(number) + ".key")};
  write_pem(files.certificate_file, leaf, nullptr);
  write_pem(files.key_file, nullptr, key.get());
  return files;
}

}  // namespace morvex::test
