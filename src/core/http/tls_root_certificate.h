// Which PEM blocks of a certificate setting are roots for TLS servers.
#pragma once

#include <optional>
#include <string>

#include "core/http/pem_blocks.h"

namespace morvex::core {

// The DER of the certificate in a CERTIFICATE (or X509 CERTIFICATE) block, or in a TRUSTED
// CERTIFICATE block whose trust settings let it vouch for TLS servers as OpenSSL decides: not
// rejected for server authentication (nor for any use), and when it lists trusted uses, server
// authentication or any use among them. nullopt for any other block, and for anything not shaped
// like an X.509 certificate (a SEQUENCE of exactly the signed part, the signature algorithm and the
// signature); the TLS library parses what is kept in full when it loads the roots.
std::optional<std::string> tls_root_certificate(const PemBlock& block);

}  // namespace morvex::core
