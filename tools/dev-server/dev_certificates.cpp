#include "tools/dev-server/dev_certificates.h"

#include <openssl/x509v3.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <vector>

#include "tools/dev-server/pem_file.h"
#include "tools/dev-server/state_dir.h"
#include "tools/pki/certificate_authority.h"

namespace morvex::dev_server {
namespace {

constexpr long kCaValidDays = 3650;
constexpr long kServerValidDays = 365;
constexpr long kSecondsPerDay = 86400;
// Certificates may be read by everyone, private keys by their owner alone.
constexpr unsigned kPublicMode = 0644;
constexpr unsigned kPrivateMode = 0600;

const pki::CertificateSubject kCaSubject{"Morvex development", "Morvex development CA"};
const pki::CertificateSubject kServerSubject{"Morvex development", "morvex-dev-server"};

// Kept apart because OpenSSL checks host names and IP addresses with different functions.
struct SubjectNames {
  std::vector<std::string> dns;
  std::vector<std::string> ips;
};

// The loopback names are present whatever the release host is. The host joins the list of its kind
// unless it is there already, so "localhost" adds nothing.
SubjectNames subject_names(std::string_view release_host) {
  SubjectNames names{{"localhost"}, {"127.0.0.1", "::1"}};
  const std::string host(release_host);
  auto& list = pki::is_ip_address(host) ? names.ips : names.dns;
  if (std::ranges::find(list, host) == list.end()) list.push_back(host);
  return names;
}

std::vector<std::string> all_names(const SubjectNames& names) {
  std::vector<std::string> all = names.dns;
  all.insert(all.end(), names.ips.begin(), names.ips.end());
  return all;
}

// X509_cmp_time returns 0 when it cannot read the date, so an unreadable expiry counts as too
// soon.
bool valid_for_another(X509* certificate, long seconds) {
  std::time_t deadline = std::time(nullptr) + seconds;
  return X509_cmp_time(X509_get0_notAfter(certificate), &deadline) > 0;
}

// X509_check_ca has other nonzero results for weaker signs of a CA; only 1 is accepted here. The
// margin means that a CA with 29 days left is already replaced.
bool usable_ca(X509* ca, EVP_PKEY* key) {
  return ca != nullptr && key != nullptr && X509_check_private_key(ca, key) == 1 &&
         X509_check_ca(ca) == 1 && valid_for_another(ca, 30 * kSecondsPerDay);
}

// X509_verify checks the signature alone, so expiry and names are tested separately. The margin is
// one day, against 30 for the CA: a new server certificate leaves the CA file as it is.
bool usable_server_certificate(X509* certificate, EVP_PKEY* key, EVP_PKEY* ca_key,
                               const SubjectNames& names) {
  if (certificate == nullptr || key == nullptr || X509_check_private_key(certificate, key) != 1 ||
      X509_verify(certificate, ca_key) != 1 || !valid_for_another(certificate, kSecondsPerDay)) {
    return false;
  }
  // Every wanted name must be covered, so a changed release host leads to a new certificate. Extra
  // names in the certificate do no harm: going back to plain "localhost" keeps the one at hand.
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
  // If the key cannot be written, the certificate file is left untouched.
  if (auto saved = write_file_atomically(key_path, private_key_pem(key), kPrivateMode); !saved) {
    return saved;
  }
  return write_file_atomically(certificate_path, certificate_pem(certificate), kPublicMode);
}

}  // namespace

std::expected<ServerIdentity, std::string> load_or_create_identity(
    const std::filesystem::path& state_dir, std::string_view release_host) {
  if (auto made = ensure_private_dir(state_dir); !made) return std::unexpected(made.error());
  // Taken before anything is read, so that two servers starting together do not both find no CA
  // and overwrite each other's files.
  auto lock = lock_state_dir(state_dir);
  if (!lock) return std::unexpected(lock.error());

  ServerIdentity identity;
  identity.ca_file = state_dir / "ca.pem";
  const std::filesystem::path ca_key_file = state_dir / "ca-key.pem";
  const std::filesystem::path certificate_file = state_dir / "server.pem";
  const std::filesystem::path key_file = state_dir / "server-key.pem";
  const SubjectNames names = subject_names(release_host);

  pki::X509Ptr ca = read_certificate(identity.ca_file);
  pki::EvpPkeyPtr ca_key = read_private_key(ca_key_file);
  // A null from either read fails this check as well, so an empty state directory and a mismatched
  // pair take the same path: a new key and a new CA.
  if (!usable_ca(ca.get(), ca_key.get())) {
    ca_key = pki::generate_key();
    if (!ca_key) return std::unexpected(pki::openssl_failure("cannot make a key"));
    auto made = pki::make_ca_certificate(ca_key.get(), kCaSubject, kCaValidDays);
    if (!made) return std::unexpected(made.error());
    ca = std::move(*made);
    if (auto saved = save_pair(identity.ca_file, ca.get(), ca_key_file, ca_key.get()); !saved) {
      return std::unexpected(saved.error());
    }
    // Set only once both files are saved, so the caller learns of a new CA only when it is on
    // disk.
    identity.created_ca = true;
  }

  identity.certificate = read_certificate(certificate_file);
  identity.key = read_private_key(key_file);
  // ca_key is now the key that was loaded or the one just made. In the latter case an older server
  // certificate fails the signature check and is issued again.
  if (!usable_server_certificate(identity.certificate.get(), identity.key.get(), ca_key.get(),
                                 names)) {
    // The new certificate gets a new key too, even if the old key was still readable.
    identity.key = pki::generate_key();
    if (!identity.key) return std::unexpected(pki::openssl_failure("cannot make a key"));
    auto issued = pki::issue_server_certificate(ca.get(), ca_key.get(), identity.key.get(),
                                                kServerSubject, all_names(names), kServerValidDays);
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
