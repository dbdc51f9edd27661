// OpenSSL's trusted form of a certificate ("-----BEGIN TRUSTED CERTIFICATE-----"): the certificate
// followed by trust settings, as `openssl x509 -addtrust/-addreject/-setalias -trustout` writes it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace morvex::test {

struct TrustSettings {
  std::vector<std::string> trusted;   // uses by OpenSSL's short name: "serverAuth", ...
  std::vector<std::string> rejected;  // the same
  std::string alias;                  // left out when empty
};

// The first certificate of a PEM file in the trusted form with these settings.
std::string trusted_form_pem(const std::filesystem::path& certificate_file,
                             const TrustSettings& settings);

}  // namespace morvex::test
