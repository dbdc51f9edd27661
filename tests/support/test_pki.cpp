#include "test_pki.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace morvex::test {
namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    ERR_clear_error();
    throw std::runtime_error(std::string("test PKI: ") + what);
  }
}

EvpPkeyPtr make_key() {
  EvpPkeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  check(key != nullptr, "key generation");
  return key;
}

bool is_ip_address(const std::string& name) {
  unsigned char buffer[16];
  return ::inet_pton(AF_INET, name.c_str(), buffer) == 1 ||
         ::inet_pton(AF_INET6, name.c_str(), buffer) == 1;
}

void add_extension(X509* certificate, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX context;
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
  check(extension != nullptr, "extension");
  const int added = X509_add_ext(certificate, extension, -1);
  X509_EXTENSION_free(extension);
  check(added == 1, "adding an extension");
}

// A certificate valid from an hour ago for a day, with a random serial number.
X509Ptr make_certificate(EVP_PKEY* subject_key, const std::string& common_name) {
  X509Ptr certificate(X509_new());
  check(certificate != nullptr, "certificate allocation");
  check(X509_set_version(certificate.get(), X509_VERSION_3) == 1, "version");
  unsigned char serial[16];
  check(RAND_bytes(serial, sizeof serial) == 1, "serial");
  serial[0] &= 0x7f;
  BIGNUM* serial_number = BN_bin2bn(serial, sizeof serial, nullptr);
  check(serial_number != nullptr &&
            BN_to_ASN1_INTEGER(serial_number, X509_get_serialNumber(certificate.get())) != nullptr,
        "serial number");
  BN_free(serial_number);
  check(X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600) != nullptr, "not before");
  check(X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 86400) != nullptr, "not after");
  check(X509_set_pubkey(certificate.get(), subject_key) == 1, "public key");
  X509_NAME* name = X509_get_subject_name(certificate.get());
  check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(common_name.c_str()), -1,
                                   -1, 0) == 1,
        "common name");
  return certificate;
}

void write_pem(const std::filesystem::path& path, X509* certificate, EVP_PKEY* key) {
  BioPtr file(BIO_new_file(path.c_str(), "w"));
  check(file != nullptr, "opening a PEM file");
  if (certificate != nullptr) check(PEM_write_bio_X509(file.get(), certificate) == 1, "PEM");
  if (key != nullptr) {
    check(PEM_write_bio_PrivateKey(file.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
          "PEM key");
  }
}

}  // namespace

TestPki::TestPki() : ca_file_(dir_.path() / "ca.pem"), ca_key_(make_key()) {
  unsigned char tag[4];
  check(RAND_bytes(tag, sizeof tag) == 1, "random");
  char common_name[64];
  std::snprintf(common_name, sizeof common_name, "Morvex Test CA %02x%02x%02x%02x", tag[0], tag[1],
                tag[2], tag[3]);
  ca_certificate_ = make_certificate(ca_key_.get(), common_name);
  X509* ca = ca_certificate_.get();
  check(X509_set_issuer_name(ca, X509_get_subject_name(ca)) == 1, "issuer");
  add_extension(ca, ca, NID_basic_constraints, "critical,CA:TRUE");
  add_extension(ca, ca, NID_key_usage, "critical,keyCertSign,cRLSign");
  add_extension(ca, ca, NID_subject_key_identifier, "hash");
  check(X509_sign(ca, ca_key_.get(), EVP_sha256()) > 0, "signing the CA");
  write_pem(ca_file_, ca, nullptr);
}

TestPki::~TestPki() = default;

TestPki& TestPki::shared() {
  static TestPki pki;
  return pki;
}

ServerCertificate TestPki::issue(const std::vector<std::string>& names) {
  std::lock_guard lock(mutex_);
  check(!names.empty(), "a server certificate needs a name");
  const int number = ++issued_;
  EvpPkeyPtr key = make_key();
  X509Ptr certificate = make_certificate(key.get(), names.front());
  X509* leaf = certificate.get();
  check(X509_set_issuer_name(leaf, X509_get_subject_name(ca_certificate_.get())) == 1, "issuer");
  std::string alternative_names;
  for (const std::string& name : names) {
    if (!alternative_names.empty()) alternative_names += ',';
    alternative_names += (is_ip_address(name) ? "IP:" : "DNS:") + name;
  }
  add_extension(leaf, ca_certificate_.get(), NID_basic_constraints, "critical,CA:FALSE");
  add_extension(leaf, ca_certificate_.get(), NID_key_usage, "critical,digitalSignature");
  add_extension(leaf, ca_certificate_.get(), NID_ext_key_usage, "serverAuth");
  add_extension(leaf, ca_certificate_.get(), NID_subject_alt_name, alternative_names);
  add_extension(leaf, ca_certificate_.get(), NID_authority_key_identifier, "keyid:always");
  check(X509_sign(leaf, ca_key_.get(), EVP_sha256()) > 0, "signing a server certificate");

  ServerCertificate files{dir_.path() / ("server-" + std::to_string(number) + ".pem"),
                          dir_.path() / ("server-" + std::to_string(number) + ".key")};
  write_pem(files.certificate_file, leaf, nullptr);
  write_pem(files.key_file, nullptr, key.get());
  return files;
}

}  // namespace morvex::test
