// The development CA and the server certificate signed by it. Both are made on first use and kept
// in the state folder; later runs reuse them, and reissue the server certificate only when it no
// longer fits (expiring, other names, other CA).
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "tools/pki/openssl_handles.h"

namespace morvex::dev_server {

struct ServerIdentity {
  pki::X509Ptr certificate;
  pki::EvpPkeyPtr key;
  std::filesystem::path ca_file;  // what clients trust, e.g. through SSL_CERT_FILE
  bool created_ca = false;
  bool issued_certificate = false;
};

// The certificate covers localhost, 127.0.0.1, ::1 and release_host.
std::expected<ServerIdentity, std::string> load_or_create_identity(
    const std::filesystem::path& state_dir, std::string_view release_host);

}  // namespace morvex::dev_server
