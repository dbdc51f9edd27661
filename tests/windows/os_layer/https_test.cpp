// HTTPS through libcurl on Schannel against real servers on the build machine, which
// https_driver.py starts: MORVEX_TEST_ORIGIN has a certificate for "localhost" from the test CA in
// the file MORVEX_TEST_CA_FILE, MORVEX_TEST_OTHER_ORIGIN one from another CA. Both serve the folder
// MORVEX_TEST_SERVED_ROOT, into which the tests write what they then fetch.
// MORVEX_TEST_TRUSTED_FORMS holds the test CA in OpenSSL's trusted form with trust settings that
// Schannel itself never reads.

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <regex>
#include <span>
#include <string>
#include <vector>

#include "base/base64.h"
#include "base/wide_text_win32.h"
#include "core/crypto/sha256.h"
#include "core/http/client.h"
#include "core/install/catalog.h"
#include "core/install/download.h"
#include "core/install/install.h"
#include "core/manifest/minisign_secret_key.h"
#include "core/manifest/minisign_sign.h"
#include "tests/support/base_path.h"
#include "tests/windows/os_layer/windows_test_support.h"

namespace morvex::core {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::ScopedEnv;
using test::TempDir;
using test::write_file;

// Throws instead of skipping, so a run started without the driver's variables fails visibly. The
// fixture calls it while its members are initialised, before a test body starts.
std::string required_variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) throw std::runtime_error(std::string(name) + " is not set");
  return value;
}

std::string sha256_hex(std::string_view bytes) {
  Sha256 digest;
  digest.update(std::as_bytes(std::span(bytes.data(), bytes.size())));
  return digest.finish_hex().value();
}

// The seed is fixed, so a failure can be repeated with the same bytes. The distribution is over
// int because the standard does not allow it over character types; each value from 0 to 255 is
// then narrowed to one char.
std::string random_bytes(std::size_t size) {
  std::mt19937 generator(20240611);
  std::uniform_int_distribution<int> byte(0, 255);
  std::string bytes(size, '\0');
  for (char& c : bytes)
    c = static_cast<char>(byte(generator));
  return bytes;
}

// Gets the whole body at url, or the text of the first failure: making the client, sending the
// request, an HTTP status that counts as failure, or reading. Each call makes its own client, so
// none made under earlier environment variables is used again.
std::expected<std::string, std::string> fetch(const std::string& url) {
  auto client = HttpClient::create();
  if (!client) return std::unexpected(client.error());
  auto response = client->get(url);
  if (!response) return std::unexpected(response.error());
  if (auto failure = status_failure_text(*response)) return std::unexpected(*failure);
  std::string body;
  std::vector<std::byte> buffer(kDownloadChunkBytes);
  for (;;) {
    // A read may fill just part of the buffer, so only the count it returns is appended. Zero
    // marks the end of the body; an error in the middle drops what was collected so far.
    auto read = response->read(buffer);
    if (!read) return std::unexpected(read.error());
    if (*read == 0) return body;
    body.append(reinterpret_cast<const char*>(buffer.data()), *read);
  }
}

class NullSink final : public ProgressSink {
 public:
  void emit(const Progress&) noexcept override {}
};

// No proxy or certificate variable of the developer's reaches a test unless it sets one itself.
class Https : public ::testing::Test {
 protected:
  // Writes contents where both servers will find them under the URL path target, which must start
  // with a slash. That slash is cut off because joining a rooted path would discard the served
  // root: "/desktop/a.json" becomes "desktop\a.json" below it. Missing parent folders are made.
  void serve(const std::string& target, std::string_view contents) {
    const fs::path path = served_root_ / fs::path(base::to_wide(target.substr(1))).make_preferred();
    fs::create_directories(path.parent_path());
    write_file(path, contents);
  }

  const std::string origin_ = required_variable("MORVEX_TEST_ORIGIN");
  const std::string other_origin_ = required_variable("MORVEX_TEST_OTHER_ORIGIN");
  const fs::path ca_file_ = base::to_wide(required_variable("MORVEX_TEST_CA_FILE"));
  const fs::path served_root_ = base::to_wide(required_variable("MORVEX_TEST_SERVED_ROOT"));
  const fs::path trusted_forms_ = base::to_wide(required_variable("MORVEX_TEST_TRUSTED_FORMS"));
  ScopedEnv https_proxy_{L"HTTPS_PROXY", std::nullopt};
  ScopedEnv all_proxy_{L"ALL_PROXY", std::nullopt};
  ScopedEnv no_proxy_{L"NO_PROXY", std::nullopt};
  ScopedEnv cert_file_{L"SSL_CERT_FILE", std::nullopt};
  ScopedEnv cert_dir_{L"SSL_CERT_DIR", std::nullopt};
};

TEST_F(Https, TrustsExactlyTheRootsTheCertificateVariablesName) {
  serve("/hello.txt", "hello from the build machine");
  TempDir temp;
  const fs::path ca_dir = temp.path() / "roots";
  fs::create_directory(ca_dir);
  fs::copy_file(ca_file_, ca_dir / "test-ca.pem");
  // Outside the ANSI code page, so only a variable read as UTF-16 finds it.
  const fs::path unusual_dir = temp.path() / L"Zertifikat \u00fc \u8bc1\u4e66";
  fs::create_directory(unusual_dir);
  fs::copy_file(ca_file_, unusual_dir / "test-ca.pem");

  const struct {
    const char* what;
    std::optional<std::wstring> cert_file;
    std::optional<std::wstring> cert_dir;
    std::string origin;
    bool trusted;
  } cases[] = {
      {"CA file", ca_file_.native(), std::nullopt, origin_, true},
      {"CA folder", std::nullopt, ca_dir.native(), origin_, true},
      {"CA file at a Unicode path", (unusual_dir / "test-ca.pem").native(), std::nullopt, origin_,
       true},
      {"another CA's server", ca_file_.native(), std::nullopt, other_origin_, false},
      {"trusted form for TLS servers", (trusted_forms_ / "for-tls-servers.pem").native(),
       std::nullopt, origin_, true},
      {"trusted form for e-mail only", (trusted_forms_ / "for-email-only.pem").native(),
       std::nullopt, origin_, false},
      {"trusted form rejected for TLS servers",
       (trusted_forms_ / "rejected-for-tls-servers.pem").native(), std::nullopt, origin_, false},
      {"a name the certificate does not carry", ca_file_.native(), std::nullopt,
       std::regex_replace(origin_, std::regex("//localhost:"), "//127.0.0.1:"), false},
  };
  for (const auto& c : cases) {
    // Set anew for each row and gone at the end of the iteration, so no row sees the roots of the
    // one before. They must be in place before fetch makes its client.
    const ScopedEnv cert_file(L"SSL_CERT_FILE", c.cert_file);
    const ScopedEnv cert_dir(L"SSL_CERT_DIR", c.cert_dir);
    const std::string url = c.origin + "/hello.txt";
    const auto body = fetch(url);
    if (c.trusted) {
      ASSERT_TRUE(body.has_value()) << c.what << ": " << body.error();
      EXPECT_EQ(*body, "hello from the build machine") << c.what;
    } else {
      ASSERT_FALSE(body.has_value()) << c.what;
      // The whole text is compared: a certificate failure is worded as a request that could not be
      // sent, with the URL and no detail from the TLS library.
      EXPECT_EQ(body.error(), "error sending request for url (" + url + ")") << c.what;
    }
  }
}

// The fixture has unset both certificate variables, so the test CA is unknown here and the request
// must fail. This needs a machine whose system store does not hold the test CA.
TEST_F(Https, WithoutCertificateVariablesTheSystemRootsDecide) {
  if (test::running_under_wine()) {
    GTEST_SKIP() << "Wine's Schannel accepts any server certificate when the system roots apply";
  }
  serve("/hello.txt", "hello from the build machine");
  const std::string url = origin_ + "/hello.txt";
  const auto body = fetch(url);
  ASSERT_FALSE(body.has_value());
  EXPECT_EQ(body.error(), "error sending request for url (" + url + ")");
}

TEST_F(Https, DownloadsThePackageIntoTheDownloadDirectory) {
  const ScopedEnv cert_file(L"SSL_CERT_FILE", ca_file_.native());
  TempDir temp;
  // Windows looks at TMP first when asked for the temporary folder, so the download directory is
  // made inside this test's own folder.
  const ScopedEnv tmp(L"TMP", temp.path().native());
  // Several chunks, the last one partial.
  const std::string contents = random_bytes(3 * kDownloadChunkBytes + 1000);
  serve("/package.exe", contents);
  // Size and digest are taken from the very bytes being served, so the description matches the
  // download exactly.
  const Package package{"fabrication", "windows-x64", "1.0.0", contents.size(),
                        sha256_hex(contents)};

  auto client = HttpClient::create();
  ASSERT_TRUE(client.has_value()) << client.error();
  auto response = client->get(origin_ + "/package.exe");
  ASSERT_TRUE(response.has_value()) << response.error();
  auto dir = create_download_dir();
  ASSERT_TRUE(dir.has_value()) << dir.error();
  NullSink events;
  ProgressContext progress{events, "fabrication", MonotonicClock::steady(),
                           MonotonicClock::steady().now()};
  const fs::path destination = test::to_std_path(dir->path()) / "package.exe";

  // The response is moved in, since reading its body uses it up. The destination is a path in the
  // fresh download directory where no file exists yet.
  const auto downloaded =
      download_package(std::move(*response), test::to_base_path(destination), package, progress);

  ASSERT_TRUE(downloaded.has_value()) << downloaded.error();
  EXPECT_EQ(read_file(destination), contents);
}

// Plays a whole release: the package is described as JSON, signed with the development key,
// wrapped in a manifest and served beside the program. install_release then has to fetch, check
// and run it, and the command line recorded by the fake setup program shows what was started and
// from where.
TEST_F(Https, InstallsASignedReleaseAndRunsItsSetupProgram) {
  const ScopedEnv cert_file(L"SSL_CERT_FILE", ca_file_.native());
  // Two folders on purpose: work keeps the fake program and its record, while temp receives only
  // what the installation makes, so that finding temp empty at the end means something.
  TempDir work;
  TempDir temp;
  const ScopedEnv tmp(L"TMP", temp.path().native());
  const fs::path record = work.path() / "record.txt";
  const ScopedEnv record_variable(L"MORVEX_FAKE_SETUP_RECORD", record.native());

  // The fake setup program is the package; under its release file name it ends with exit code 0.
  test::copy_fake_setup(work.path() / "fake.exe");
  const std::string program = read_file(work.path() / "fake.exe");
  const Package package{"fabrication", "windows-x64", "1.0.0", program.size(), sha256_hex(program)};
  const auto key_file = MinisignSecretKeyFile::parse(
      read_file(fs::path(MORVEX_SOURCE_DIR) / "keys" / "dev" / "release.key"));
  ASSERT_TRUE(key_file.has_value()) << key_file.error();
  const auto key = key_file->unlock("");
  ASSERT_TRUE(key.has_value()) << key.error();
  // This one string is both signed and encoded into the manifest. Building the JSON a second time
  // could give other bytes, which the signature would not cover.
  const std::string entry = to_json(package);
  const auto signature = sign_minisign_prehashed(*key, entry, "morvex windows test release");
  ASSERT_TRUE(signature.has_value()) << signature.error();
  // The signed text travels as base64 inside the outer JSON, so its quotes need no escaping and
  // its bytes arrive exactly as signed.
  serve("/desktop/fabrication/manifest-windows-x64.json",
        "{\"signed\":\"" + base::encode_base64(entry) + "\",\"signature\":\"" +
            base::encode_base64(*signature) + "\"}");
  serve("/desktop/fabrication/" + package_file_name(package), program);
  ReleaseSource source = ReleaseSource::built_in();
  source.base_url = origin_ + "/desktop";
  source.public_key_base64 =
      read_file(fs::path(MORVEX_SOURCE_DIR) / "keys" / "dev" / "release.pub.b64");
  // The key file ends in a line break that is not part of the key. For "abc\r\n" the last other
  // character is at 2, so everything from 3 on is erased.
  source.public_key_base64.erase(source.public_key_base64.find_last_not_of(" \r\n") + 1);
  NullSink events;

  const auto installed = install_release(events, "fabrication", package.sha256, source);

  ASSERT_TRUE(installed.has_value()) << installed.error();
  const std::string recorded = read_file(record);
  // Only the first line of the record is the command line. With no newline in it, find gives npos
  // and the whole text is taken.
  const std::string command_line = recorded.substr(0, recorded.find('\n'));
  const std::string start = "\"" + base::to_utf8(temp.path().native()) + "\\morvex-setup-";
  const std::string end = "\\" + package_file_name(package) + "\" /S /CURRENTUSER";
  // Asserted, not just expected: the subtraction of both lengths below relies on the two ends
  // being there. What remains between them is the random part of the folder name, such as "a1B2c3"
  // in "morvex-setup-a1B2c3".
  ASSERT_TRUE(command_line.starts_with(start) && command_line.ends_with(end)) << command_line;
  EXPECT_TRUE(std::regex_match(
      command_line.substr(start.size(), command_line.size() - start.size() - end.size()),
      std::regex("[A-Za-z0-9]{6}")))
      << command_line;
  // The download directory is gone once the setup program has ended.
  EXPECT_TRUE(fs::is_empty(temp.path()));
}

}  // namespace
}  // namespace morvex::core
