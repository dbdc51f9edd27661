// Reading and writing the PEM files in the state folder.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "tools/pki/openssl_handles.h"

namespace morvex::dev_server {

// Null when the file is missing or not a PEM certificate / private key.
pki::X509Ptr read_certificate(const std::filesystem::path& path);
pki::EvpPkeyPtr read_private_key(const std::filesystem::path& path);

std::string certificate_pem(X509* certificate);
std::string private_key_pem(EVP_PKEY* key);

// Replaces path in one step, so a reader never sees half a file, with the given permissions.
std::expected<void, std::string> write_file_atomically(const std::filesystem::path& path,
                                                       std::string_view contents, unsigned mode);

}  // namespace morvex::dev_server
