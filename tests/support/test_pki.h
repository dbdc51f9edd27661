// A certificate authority made for this test run, and server certificates it issues. The CA's
// certificate is a PEM file that clients trust through SSL_CERT_FILE.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tools/pki/certificate_authority.h"

namespace morvex::test {

struct ServerCertificate {
  std::filesystem::path certificate_file;  // PEM: the leaf certificate
  std::filesystem::path key_file;          // PEM: its private key
};

class TestPki {
 public:
  // A new CA with a fresh key, written to a new temporary directory.
  TestPki();
  TestPki(const TestPki&) = delete;
  TestPki& operator=(const TestPki&) = delete;
  ~TestPki();

  // The CA every test server uses unless told otherwise; made once per process.
  static TestPki& shared();

  const std::filesystem::path& ca_file() const { return ca_file_; }

  // A leaf certificate for a TLS server, valid for the given names: IP addresses become IP
  // subject alternative names, everything else DNS names.
  ServerCertificate issue(const std::vector<std::string>& names);

 private:
  TempDir dir_{"morvex-test-pki-"};
  std::filesystem::path ca_file_;
  pki::EvpPkeyPtr ca_key_;
  pki::X509Ptr ca_certificate_;
  std::mutex mutex_;
  int issued_ = 0;
};

}  // namespace morvex::test
