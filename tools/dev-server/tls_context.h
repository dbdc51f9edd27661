// The TLS side of the server: TLS 1.2 or newer with the development certificate, HTTP/1.1 only.
#pragma once

#include <expected>
#include <string>

#include "tools/dev-server/dev_certificates.h"
#include "tools/pki/openssl_handles.h"

namespace morvex::dev_server {

std::expected<pki::SslCtxPtr, std::string> make_tls_context(const ServerIdentity& identity);

}  // namespace morvex::dev_server
