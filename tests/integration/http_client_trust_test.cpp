// Which server certificates the HTTP client accepts: the roots from SSL_CERT_FILE / SSL_CERT_DIR
// instead of the system's, host names checked, and "builder error" when no root is usable.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/http/client.h"
#include "http_test_helpers.h"
#include "https_test_server.h"
#include "scoped_env.h"
#include "temp_dir.h"
#include "test_pki.h"

namespace morvex::test {
namespace {

namespace fs = std::filesystem;

struct TrustSetting {
  std::optional<std::string> cert_file;
  std::optional<std::string> cert_dir;
};

class HttpClientTrustTest : public ::testing::Test {
 protected:
  std::expected<core::HttpResponse, std::string> get_with(const TrustSetting& setting,
                                                          const std::string& url) {
    ScopedEnv file("SSL_CERT_FILE", setting.cert_file);
    ScopedEnv dir("SSL_CERT_DIR", setting.cert_dir);
    auto client = core::HttpClient::create(quick_limits());
    if (!client) return std::unexpected(client.error());
    return client->get(url);
  }

  void write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

  static std::string contents(const fs::path& path) {
    std::ifstream stream(path);
    return std::string(std::istreambuf_iterator<char>(stream), {});
  }

  CleanNetworkEnv clean;
  TempDir scratch;
  HttpsTestServer server;
};

TEST_F(HttpClientTrustTest, RootsFromTheEnvironmentReplaceTheSystemRoots) {
  server.route("/m", Reply::text(200, "trusted"));
  const std::string url = server.url("/m");
  const std::string ca = TestPki::shared().ca_file().string();
  TestPki other_ca;

  const fs::path plain_dir = scratch.path() / "plain";  // no hashed names, as users keep them
  fs::create_directory(plain_dir);
  fs::copy_file(ca, plain_dir / "company root.pem");
  write(plain_dir / "README", "not a certificate\n");
  const fs::path bundle = scratch.path() / "bundle.pem";
  write(bundle, "junk before\n" + contents(other_ca.ca_file()) + "-----BEGIN CERTIFICATE-----\n" +
                    "bm90IGEgY2VydGlmaWNhdGU=\n-----END CERTIFICATE-----\n" + contents(ca));
  // OpenSSL's trusted form of the same root, here without trust settings after the certificate.
  const fs::path trusted_form = scratch.path() / "trusted.pem";
  std::string trusted_text = contents(ca);
  for (const std::string marker : {"BEGIN ", "END "}) {
    const auto at = trusted_text.find(marker + "CERTIFICATE");
    ASSERT_NE(at, std::string::npos);
    trusted_text.insert(at + marker.size(), "TRUSTED ");
  }
  write(trusted_form, trusted_text);
  const fs::path other_dir = scratch.path() / "other";
  fs::create_directory(other_dir);
  fs::copy_file(other_ca.ca_file(), other_dir / "other.pem");

  struct Case {
    std::string name;
    TrustSetting setting;
    bool trusted;
  };
  const std::vector<Case> cases = {
      {"file", {ca, std::nullopt}, true},
      {"plain directory", {std::nullopt, plain_dir.string()}, true},
      {"directory list", {std::nullopt, other_dir.string() + ":" + plain_dir.string()}, true},
      {"bundle with damaged blocks", {bundle.string(), std::nullopt}, true},
      {"trusted certificate block", {trusted_form.string(), std::nullopt}, true},
      {"file and directory together", {other_ca.ca_file().string(), plain_dir.string()}, true},
      {"system roots", {std::nullopt, std::nullopt}, false},
      {"empty variables mean unset", {"", ""}, false},
      {"another CA only", {other_ca.ca_file().string(), other_dir.string()}, false},
  };
  for (const Case& c : cases) {
    auto response = get_with(c.setting, url);
    if (c.trusted) {
      ASSERT_TRUE(response) << c.name << ": " << response.error();
      EXPECT_EQ(read_body(*response).bytes, "trusted") << c.name;
    } else {
      ASSERT_FALSE(response) << c.name;
      EXPECT_EQ(response.error(), "error sending request for url (" + url + ")") << c.name;
    }
  }
}

TEST_F(HttpClientTrustTest, NoUsableRootIsABuilderError) {
  const fs::path empty_dir = scratch.path() / "empty";
  fs::create_directory(empty_dir);
  const fs::path text_file = scratch.path() / "notes.pem";
  write(text_file, "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\nhello\n");
  const fs::path missing = scratch.path() / "missing.pem";

  const std::vector<TrustSetting> settings = {
      {missing.string(), std::nullopt},         {text_file.string(), std::nullopt},
      {scratch.path().string(), std::nullopt},  // a directory where a file belongs
      {std::nullopt, empty_dir.string()},       {std::nullopt, missing.string()},
      {text_file.string(), empty_dir.string()},
  };
  for (const TrustSetting& setting : settings) {
    ScopedEnv file("SSL_CERT_FILE", setting.cert_file);
    ScopedEnv dir("SSL_CERT_DIR", setting.cert_dir);
    const auto client = core::HttpClient::create();
    ASSERT_FALSE(client) << setting.cert_file.value_or("-") << " "
                         << setting.cert_dir.value_or("-");
    EXPECT_EQ(client.error(), "builder error");
  }
}

TEST_F(HttpClientTrustTest, UntrustedOrMisnamedServerCertificateFailsToSend) {
  const TrustSetting test_ca{TestPki::shared().ca_file().string(), std::nullopt};
  TestPki stranger;
  HttpsTestServer untrusted({.issuer = &stranger});
  HttpsTestServer misnamed({.certificate_names = {"releases.morvex.example"}});
  HttpsTestServer localhost_only({.certificate_names = {"localhost"}});
  for (HttpsTestServer* target : {&untrusted, &misnamed, &localhost_only}) {
    target->route("/m", Reply::text(200, "secret"));
    const auto response = get_with(test_ca, target->url("/m"));
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error(), "error sending request for url (" + target->url("/m") + ")");
    EXPECT_TRUE(target->requests().empty());
  }
  // The same certificate is fine under the name it was issued for.
  const std::string by_name = "https://localhost:" + std::to_string(localhost_only.port()) + "/m";
  auto response = get_with(test_ca, by_name);
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(read_body(*response).bytes, "secret");
}

}  // namespace
}  // namespace morvex::test
