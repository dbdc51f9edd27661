#include "dev_certificates.h"

#include <arpa/inet.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <vector>

#include "pem_file.h"
#include "state_dir.h"

namespace morvex::dev_server {
namespace {

constexpr long kCaValidDays = 3650;
constexpr long kServerValidDays = 365;
constexpr long kSecondsPerDay = 86400;
constexpr unsigned kPublicMode = 0644;
constexpr unsigned kPrivateMode = 0600;

struct SubjectNames {
  std::vector<std::string> dns;
  std::vector<std::string> ips;
};

std::string openssl_failure(std::string_view what) {
  std::array<char, 256> text{};
  ERR_error_string_n(ERR_get_error(), text.data(), text.size());
  return std::string(what) + ": " + text.data();
}

bool is_ip_address(const std::string& host) {
  std::array<unsigned char, 16> buffer{};
  return ::inet_pton(AF_INET, host.c_str(), buffer.data()) == 1 ||
         ::inet_pton(AF_INET6, host.c_str(), buffer.data()) == 1;
}

SubjectNames subject_names(std::string_view release_host) {
  SubjectNames names{{"localhost"}, {"127.0.0.1", "::1"}};
  const std::string host(release_host);
  auto& list = is_ip_address(host) ? names.ips : names.dns;
  if (std::ranges::find(list, host) == list.end()) list.push_back(host);
  return names;
}

std::string subject_alt_name_value(const SubjectNames& names) {
  std::string value;
  for (const auto& dns : names.dns)
    value += (value.empty() ? "" : ",") + ("DNS:" + dns);
  for (const auto& ip : names.ips)
    value += (value.empty() ? "" : ",") + ("IP:" + ip);
  return value;
}

bool valid_for_another(X509* certificate, long seconds) {
  std::time_t deadline = std::time(nullptr) + seconds;
  return X509_cmp_time(X509_get0_notAfter(certificate), &deadline) > 0;
}

EvpPkeyPtr generate_key() {
  return EvpPkeyPtr(EVP_EC_gen("P-256"));
}

bool set_random_serial(X509* certificate) {
  std::array<unsigned char, 16> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) return false;
  bytes[0] &= 0x7f;  // serial numbers are positive
  BIGNUM* number = BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr);
  const bool ok = number != nullptr &&
                  BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate)) != nullptr;
  BN_free(number);
  return ok;
}

bool set_common_name(X509* certificate, const char* common_name) {
  X509_NAME* name = X509_get_subject_name(certificate);
  const auto* organisation = reinterpret_cast<const unsigned char*>("Morvex development");
  const auto* common = reinterpret_cast<const unsigned char*>(common_name);
  return X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8, organisation, -1, -1, 0) == 1 &&
         X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, common, -1, -1, 0) == 1;
}

bool add_extension(X509* certificate, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509ExtensionPtr extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str()));
  return extension && X509_add_ext(certificate, extension.get(), -1) == 1;
}

// Everything but the names and extensions: version 3, serial, validity from an hour ago.
X509Ptr new_certificate(EVP_PKEY* key, long valid_days) {
  X509Ptr certificate(X509_new());
  if (!certificate || X509_set_version(certificate.get(), X509_VERSION_3) != 1 ||
      !set_random_serial(certificate.get()) ||
      X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600) == nullptr ||
      X509_gmtime_adj(X509_getm_notAfter(certificate.get()), valid_days * kSecondsPerDay) ==
          nullptr ||
      X509_set_pubkey(certificate.get(), key) != 1) {
    return nullptr;
  }
  return certificate;
}

std::expected<X509Ptr, std::string> make_ca_certificate(EVP_PKEY* key) {
  X509Ptr ca = new_certificate(key, kCaValidDays);
  if (!ca || !set_common_name(ca.get(), "Morvex development CA") ||
      X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get())) != 1 ||
      !add_extension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE,pathlen:0") ||
      !add_extension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign") ||
      !add_extension(ca.get(), ca.get(), NID_subject_key_identifier, "hash") ||
      X509_sign(ca.get(), key, EVP_sha256()) == 0) {
    return std::unexpected(openssl_failure("cannot make the development CA"));
  }
  return ca;
}

std::expected<X509Ptr, std::string> issue_server_certificate(X509* ca, EVP_PKEY* ca_key,
                                                             EVP_PKEY* key,
                                                             const SubjectNames& names) {
  X509Ptr certificate = new_certificate(key, kServerValidDays);
  if (!certificate || !set_common_name(certificate.get(), "morvex-dev-server") ||
      X509_set_issuer_name(certificate.get(), X509_get_subject_name(ca)) != 1 ||
      !add_extension(certificate.get(), ca, NID_basic_constraints, "critical,CA:FALSE") ||
      !add_extension(certificate.get(), ca, NID_key_usage, "critical,digitalSignature") ||
      !add_extension(certificate.get(), ca, NID_ext_key_usage, "serverAuth") ||
      !add_extension(certificate.get(), ca, NID_subject_key_identifier, "hash") ||
      !add_extension(certificate.get(), ca, NID_authority_key_identifier, "keyid:always") ||
      !add_extension(certificate.get(), ca, NID_subject_alt_name, subject_alt_name_value(names)) ||
      X509_sign(certificate.get(), ca_key, EVP_sha256()) == 0) {
    return std::unexpected(openssl_failure("cannot issue the server certificate"));
  }
  return certificate;
}

bool usable_ca(X509* ca, EVP_PKEY* key) {
  return ca != nullptr && key != nullptr && X509_check_private_key(ca, key) == 1 &&
         X509_check_ca(ca) == 1 && valid_for_another(ca, 30 * kSecondsPerDay);
}

bool usable_server_certificate(X509* certificate, EVP_PKEY* key, EVP_PKEY* ca_key,
                               const SubjectNames& names) {
  if (certificate == nullptr || key == nullptr || X509_check_private_key(certificate, key) != 1 ||
      X509_verify(certificate, ca_key) != 1 || !valid_for_another(certificate, kSecondsPerDay)) {
    return false;
  }
  for (const auto& dns : names.dns) {
    if (X509_check_host(certificate, dns.c_str(), dns.size(), 0, nullptr) != 1) return false;
  }
  for (const auto& ip : names.ips) {
    if (X509_check_ip_asc(certificate, ip.c_str(), 0) != 1) return false;
  }
  return true;
}

// The key is written before its certificate: a run cut off in between leaves a pair that does not
// match, which the next run notices and replaces.
std::expected<void, std::string> save_pair(const std::filesystem::path& certificate_path,
                                           X509* certificate, const std::filesystem::path& key_path,
                                           EVP_PKEY* key) {
  if (auto saved = write_file_atomically(key_path, private_key_pem(key), kPrivateMode); !saved) {
    return saved;
  }
  return write_file_atomically(certificate_path, certificate_pem(certificate), kPublicMode);
}

}  // namespace

std::expected<ServerIdentity, std::string> load_or_create_identity(
    const std::filesystem::path& state_dir, std::string_view release_host) {
  if (auto made = ensure_private_dir(state_dir); !made) return std::unexpected(made.error());
  auto lock = lock_state_dir(state_dir);
  if (!lock) return std::unexpected(lock.error());

  ServerIdentity identity;
  identity.ca_file = state_dir / "ca.pem";
  const std::filesystem::path ca_key_file = state_dir / "ca-key.pem";
  const std::filesystem::path certificate_file = state_dir / "server.pem";
  const std::filesystem::path key_file = state_dir / "server-key.pem";
  const SubjectNames names = subject_names(release_host);

  X509Ptr ca = read_certificate(identity.ca_file);
  EvpPkeyPtr ca_key = read_private_key(ca_key_file);
  if (!usable_ca(ca.get(), ca_key.get())) {
    ca_key = generate_key();
    if (!ca_key) return std::unexpected(openssl_failure("cannot make a key"));
    auto made = make_ca_certificate(ca_key.get());
    if (!made) return std::unexpected(made.error());
    ca = std::move(*made);
    if (auto saved = save_pair(identity.ca_file, ca.get(), ca_key_file, ca_key.get()); !saved) {
      return std::unexpected(saved.error());
    }
    identity.created_ca = true;
  }

  identity.certificate = read_certificate(certificate_file);
  identity.key = read_private_key(key_file);
  if (!usable_server_certificate(identity.certificate.get(), identity.key.get(), ca_key.get(),
                                 names)) {
    identity.key = generate_key();
    if (!identity.key) return std::unexpected(openssl_failure("cannot make a key"));
    auto issued = issue_server_certificate(ca.get(), ca_key.get(), identity.key.get(), names);
    if (!issued) return std::unexpected(issued.error());
    identity.certificate = std::move(*issued);
    if (auto saved =
            save_pair(certificate_file, identity.certificate.get(), key_file, identity.key.get());
        !saved) {
      return std::unexpected(saved.error());
    }
    identity.issued_certificate = true;
  }
  return identity;
}

}  // namespace morvex::dev_server
