// The root certificates the HTTP client trusts, taken from SSL_CERT_FILE and SSL_CERT_DIR.
#pragma once

#include <expected>
#include <optional>
#include <string>

namespace morvex::core {

// nullopt when neither variable is set (or both are empty): the system's own roots apply.
// Otherwise every root for TLS servers (see tls_root_certificate.h) in the file SSL_CERT_FILE
// names and in the files of the directories SSL_CERT_DIR lists (plain names, not only hashed
// ones; links followed), as one PEM bundle of plain certificates; they replace the system's roots.
// When the variables name no such root the result is an error (the text is only for diagnostics).
// Read once per process for the same variable values.
std::expected<std::optional<std::string>, std::string> trusted_roots_from_environment();

}  // namespace morvex::core
