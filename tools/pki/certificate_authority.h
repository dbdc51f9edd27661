// Making a certificate authority and the TLS server certificates it signs, for servers on this
// machine: the development release server and the test servers.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "tools/pki/openssl_handles.h"

namespace morvex::pki {

struct CertificateSubject {
  std::string organisation;  // left out when empty
  std::string common_name;
};

// A new P-256 key; null when OpenSSL fails.
EvpPkeyPtr generate_key();

// A self-signed CA certificate for key, valid from an hour ago for valid_days.
std::expected<X509Ptr, std::string> make_ca_certificate(EVP_PKEY* key,
                                                        const CertificateSubject& subject,
                                                        long valid_days);

// A leaf certificate for a TLS server with key, signed by the CA, valid for the given names: IP
// addresses become IP subject alternative names, everything else DNS names, in the order given.
std::expected<X509Ptr, std::string> issue_server_certificate(X509* ca, EVP_PKEY* ca_key,
                                                             EVP_PKEY* key,
                                                             const CertificateSubject& subject,
                                                             const std::vector<std::string>& names,
                                                             long valid_days);

bool is_ip_address(const std::string& name);

// "<what>: <OpenSSL's text for its latest error>".
std::string openssl_failure(std::string_view what);

}  // namespace morvex::pki
