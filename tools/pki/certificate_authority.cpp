/*
 * Builds X.509 certificates with OpenSSL: a self-signed CA and the TLS server certificates issued
 * under it. Both kinds start from the same base, with version, serial, validity, public key and
 * subject, and then get their issuer and extensions. Signing comes last because the signature
 * covers all the other fields. Failures inside OpenSSL are left in its error queue, from which the
 * public functions that make certificates build their message.
 */
#include "tools/pki/certificate_authority.h"

#include <arpa/inet.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <array>

namespace morvex::pki {
namespace {

constexpr long kSecondsPerDay = 86400;

bool set_random_serial(X509* certificate) {
  std::array<unsigned char, 16> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) return false;
  // Clears the top bit of the first byte, so 0xF3 becomes 0x73. The number keeps 127 random bits
  // and fits in 16 bytes, with no leading zero byte needed in its encoding.
  bytes[0] &= 0x7f;  // serial numbers are positive
  BIGNUM* number = BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr);
  // Writes into the serial object the certificate already owns, so only the BIGNUM has to be
  // freed, and BN_free accepts null.
  const bool ok = number != nullptr &&
                  BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate)) != nullptr;
  BN_free(number);
  return ok;
}

bool set_subject(X509* certificate, const CertificateSubject& subject) {
  X509_NAME* name = X509_get_subject_name(certificate);
  // The name belongs to the certificate, so entries added here change it directly. A length of -1
  // makes OpenSSL measure the string, and the last two arguments append each entry as a separate
  // part, which puts O before CN.
  const auto entry = [name](const char* field, const std::string& value) {
    return X509_NAME_add_entry_by_txt(name, field, MBSTRING_UTF8,
                                      reinterpret_cast<const unsigned char*>(value.c_str()), -1, -1,
                                      0) == 1;
  };
  return (subject.organisation.empty() || entry("O", subject.organisation)) &&
         entry("CN", subject.common_name);
}

// The context names both certificates because some values are computed from them: "hash" from the
// subject's public key, "keyid" from the issuer's key identifier. The public key must therefore be
// set before this is called. X509_add_ext stores a copy, so the local extension is still freed
// here.
bool add_extension(X509* certificate, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509ExtensionPtr extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str()));
  return extension && X509_add_ext(certificate, extension.get(), -1) == 1;
}

// Everything but the issuer and extensions: version 3, serial, validity from an hour ago.
X509Ptr new_certificate(EVP_PKEY* key, const CertificateSubject& subject, long valid_days) {
  // The chain stops at the first failing call and the owning pointer frees the unfinished
  // certificate. Starting an hour back tolerates a client whose clock is slightly behind. The end
  // is counted from now, so 30 days is 2592000 seconds ahead and the whole span is 30 days and one
  // hour.
  X509Ptr certificate(X509_new());
  if (!certificate || X509_set_version(certificate.get(), X509_VERSION_3) != 1 ||
      !set_random_serial(certificate.get()) ||
      X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600) == nullptr ||
      X509_gmtime_adj(X509_getm_notAfter(certificate.get()), valid_days * kSecondsPerDay) ==
          nullptr ||
      X509_set_pubkey(certificate.get(), key) != 1 || !set_subject(certificate.get(), subject)) {
    return nullptr;
  }
  return certificate;
}

std::string alternative_names(const std::vector<std::string>& names) {
  std::string value;
  for (const std::string& name : names) {
    if (!value.empty()) value += ',';
    value += (is_ip_address(name) ? "IP:" : "DNS:") + name;
  }
  return value;
}

}  // namespace

EvpPkeyPtr generate_key() {
  return EvpPkeyPtr(EVP_EC_gen("P-256"));
}

std::expected<X509Ptr, std::string> make_ca_certificate(EVP_PKEY* key,
                                                        const CertificateSubject& subject,
                                                        long valid_days) {
  X509Ptr ca = new_certificate(key, subject, valid_days);
  // Issuer and subject are the same name, as a self-signed certificate requires. With pathlen:0
  // the CA can sign server certificates but no further CA below it. The subject key identifier is
  // needed later, when issued certificates refer to it.
  if (!ca || X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get())) != 1 ||
      !add_extension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE,pathlen:0") ||
      !add_extension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign") ||
      !add_extension(ca.get(), ca.get(), NID_subject_key_identifier, "hash") ||
      X509_sign(ca.get(), key, EVP_sha256()) == 0) {
    return std::unexpected(openssl_failure("cannot make the CA certificate"));
  }
  return ca;
}

std::expected<X509Ptr, std::string> issue_server_certificate(X509* ca, EVP_PKEY* ca_key,
                                                             EVP_PKEY* key,
                                                             const CertificateSubject& subject,
                                                             const std::vector<std::string>& names,
                                                             long valid_days) {
  // TLS clients match the host against the alternative names, so a certificate without any would
  // be of no use.
  if (names.empty()) return std::unexpected("a server certificate needs a name");
  X509Ptr certificate = new_certificate(key, subject, valid_days);
  // ca_key must be the private key belonging to ca, while key is the server's own, of which only
  // the public half goes in. "keyid:always" makes issuing fail if the CA has no key identifier;
  // make_ca_certificate adds one.
  if (!certificate || X509_set_issuer_name(certificate.get(), X509_get_subject_name(ca)) != 1 ||
      !add_extension(certificate.get(), ca, NID_basic_constraints, "critical,CA:FALSE") ||
      !add_extension(certificate.get(), ca, NID_key_usage, "critical,digitalSignature") ||
      !add_extension(certificate.get(), ca, NID_ext_key_usage, "serverAuth") ||
      !add_extension(certificate.get(), ca, NID_subject_key_identifier, "hash") ||
      !add_extension(certificate.get(), ca, NID_authority_key_identifier, "keyid:always") ||
      !add_extension(certificate.get(), ca, NID_subject_alt_name, alternative_names(names)) ||
      X509_sign(certificate.get(), ca_key, EVP_sha256()) == 0) {
    return std::unexpected(openssl_failure("cannot issue the server certificate"));
  }
  return certificate;
}

bool is_ip_address(const std::string& name) {
  // Sixteen bytes hold an IPv6 address, the larger of the two; the parsed bytes are not used. Only
  // a complete literal counts: "::1" does, "localhost" and "10.0.0" do not.
  std::array<unsigned char, 16> buffer{};
  return ::inet_pton(AF_INET, name.c_str(), buffer.data()) == 1 ||
         ::inet_pton(AF_INET6, name.c_str(), buffer.data()) == 1;
}

std::string openssl_failure(std::string_view what) {
  std::array<char, 256> text{};
  // Takes the earliest error in this thread's queue, and the rest are then cleared so that they
  // cannot show up in the message for a later failure.
  ERR_error_string_n(ERR_get_error(), text.data(), text.size());
  ERR_clear_error();
  return std::string(what) + ": " + text.data();
}

}  // namespace morvex::pki
