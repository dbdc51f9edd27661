// Which server certificates the HTTP client accepts: the roots from SSL_CERT_FILE / SSL_CERT_DIR
// instead of the system's, host names checked, and "builder error" when no root is usable.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>

#include "base/base64.h"
#include "core/http/client.h"
#include "tests/integration/http_test_helpers.h"
#include "tests/support/https_test_server.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_pki.h"
#include "tests/support/trusted_form.h"

namespace morvex::test {
namespace {

namespace fs = std::filesystem;

// A DER element: tag, length (short or long form) and contents.
std::string der_element(std::uint8_t tag, const std::string& contents) {
  std::string der(1, static_cast<char>(tag));
  if (contents.size() < 0x80) {
    der += static_cast<char>(contents.size());
  } else {
    std::string length;
    for (std::size_t rest = contents.size(); rest > 0; rest >>= 8) {
      length.insert(length.begin(), static_cast<char>(rest & 0xff));
    }
    der += static_cast<char>(0x80 | length.size());
    der += length;
  }
  return der + contents;
}

std::string pem_block(const std::string& label, const std::string& der) {
  std::string base64 = base::encode_base64(der);
  for (std::size_t at = 64; at < base64.size(); at += 65)
    base64.insert(at, "\n");
  return "-----BEGIN " + label + "-----\n" + base64 + "\n-----END " + label + "-----\n";
}

// The DER of the first certificate of a PEM file, read the way the roots are written.
std::string certificate_der(const fs::path& pem_file) {
  std::ifstream stream(pem_file);
  std::string pem(std::istreambuf_iterator<char>(stream), {});
  const auto begin = pem.find('\n') + 1;
  const auto end = pem.find("-----END");
  std::string base64 = pem.substr(begin, end - begin);
  std::erase(base64, '\n');
  return base::decode_base64(base64).value();
}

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

  // OpenSSL's trusted form with trust settings, each beside another CA so that the client has a
  // root either way and only the TLS handshake decides.
  const auto trusted_form_file = [&](const std::string& name, const TrustSettings& settings) {
    const fs::path path = scratch.path() / (name + ".pem");
    write(path, contents(other_ca.ca_file()) + trusted_form_pem(ca, settings));
    return path.string();
  };
  const std::string for_tls_servers =
      trusted_form_file("for-tls-servers", {{"serverAuth"}, {}, "Company root"});
  const std::string for_any_use =
      trusted_form_file("for-any-use", {{"anyExtendedKeyUsage"}, {}, ""});
  const std::string alias_only = trusted_form_file("alias-only", {{}, {}, "Company root"});
  const std::string client_use_rejected =
      trusted_form_file("client-use-rejected", {{"serverAuth"}, {"clientAuth"}, ""});
  const std::string for_email_only =
      trusted_form_file("for-email-only", {{"emailProtection", "clientAuth"}, {}, ""});
  const std::string tls_servers_rejected =
      trusted_form_file("tls-servers-rejected", {{"serverAuth"}, {"serverAuth"}, ""});
  const std::string any_use_rejected =
      trusted_form_file("any-use-rejected", {{}, {"anyExtendedKeyUsage"}, ""});

  // Configuration files are followed through links, as curl and OpenSSL follow them: a linked
  // bundle, and a c_rehash folder whose hash names link to files elsewhere.
  const fs::path linked_file = scratch.path() / "cert.pem";
  fs::create_symlink(ca, linked_file);
  const fs::path hashed_dir = scratch.path() / "hashed";
  fs::create_directory(hashed_dir);
  fs::create_symlink(ca, hashed_dir / "1a2b3c4d.0");
  fs::create_symlink(other_ca.ca_file(), hashed_dir / "5e6f7a8b.0");

  std::string crlf_text = contents(other_ca.ca_file()) + contents(ca);
  for (std::size_t at = crlf_text.find('\n'); at != std::string::npos;
       at = crlf_text.find('\n', at + 2)) {
    crlf_text.insert(at, "\r");
  }
  const fs::path crlf_bundle = scratch.path() / "crlf.pem";
  write(crlf_bundle, crlf_text);
  // A block whose END line names another label ends there; the root after it still counts.
  const fs::path mismatched_end = scratch.path() / "mismatched-end.pem";
  write(mismatched_end,
        "-----BEGIN CERTIFICATE-----\nAAAA\n-----END X509 CRL-----\n" + contents(ca));
  // Blocks that never end, before the root: once with the root's label, and a run of 2 MiB that a
  // scan going back over the rest of the file for each BEGIN line would not finish.
  const fs::path unfinished = scratch.path() / "unfinished.pem";
  write(unfinished, "-----BEGIN CERTIFICATE-----\nAAAA\n" + contents(ca));
  // An unfinished block, then a whole root that ends the file without a line break.
  const fs::path unfinished_then_last = scratch.path() / "unfinished-then-last.pem";
  {
    std::string root = contents(ca);
    while (root.ends_with('\n'))
      root.pop_back();
    write(unfinished_then_last, "-----BEGIN CERTIFICATE-----\nAAAA\n" + root);
  }
  // The root's own block closed by another label's END line is no certificate.
  const fs::path root_closed_by_other_label = scratch.path() / "root-closed-by-other-label.pem";
  {
    std::string root = contents(ca);
    const auto at = root.find("-----END CERTIFICATE-----");
    ASSERT_NE(at, std::string::npos);
    root.replace(at, std::string("-----END CERTIFICATE-----").size(), "-----END X509 CRL-----");
    write(root_closed_by_other_label, contents(other_ca.ca_file()) + root);
  }
  // Trust settings for TLS servers with a field that OpenSSL does not know: they cannot be read,
  // so they trust nothing.
  const fs::path unknown_setting = scratch.path() / "unknown-setting.pem";
  {
    const fs::path tls_form = scratch.path() / "tls-form.pem";
    write(tls_form, trusted_form_pem(ca, {{"serverAuth"}, {}, ""}));
    const std::string plain = certificate_der(ca);
    const std::string settings = certificate_der(tls_form).substr(plain.size());
    ASSERT_EQ(static_cast<std::uint8_t>(settings.at(0)), 0x30);
    const std::size_t header =
        2 + ((settings[1] & 0x80) != 0 ? static_cast<std::size_t>(settings[1] & 0x7f) : 0);
    const std::string extended = der_element(0x30, settings.substr(header) + "\x02\x01\x01");
    write(unknown_setting,
          contents(other_ca.ca_file()) + pem_block("TRUSTED CERTIFICATE", plain + extended));
  }
  const fs::path many_unfinished = scratch.path() / "many-unfinished.pem";
  {
    std::string text;
    while (text.size() < 2 * 1024 * 1024)
      text += "-----BEGIN X509 CRL-----\n";
    write(many_unfinished, text + contents(ca));
  }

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
      {"trusted form for TLS servers", {for_tls_servers, std::nullopt}, true},
      {"trusted form for any use", {for_any_use, std::nullopt}, true},
      {"trusted form with an alias only", {alias_only, std::nullopt}, true},
      {"trusted form rejected for clients only", {client_use_rejected, std::nullopt}, true},
      {"trusted form for e-mail and clients only", {for_email_only, std::nullopt}, false},
      {"trusted form rejected for TLS servers", {tls_servers_rejected, std::nullopt}, false},
      {"trusted form rejected for any use", {any_use_rejected, std::nullopt}, false},
      {"linked file", {linked_file.string(), std::nullopt}, true},
      {"folder of hash links", {std::nullopt, hashed_dir.string()}, true},
      {"CRLF bundle", {crlf_bundle.string(), std::nullopt}, true},
      {"END line of another label", {mismatched_end.string(), std::nullopt}, true},
      {"unfinished block", {unfinished.string(), std::nullopt}, true},
      {"many unfinished blocks", {many_unfinished.string(), std::nullopt}, true},
      {"a last root without a line break after an unfinished block",
       {unfinished_then_last.string(), std::nullopt},
       true},
      {"a root closed by another label's END line",
       {root_closed_by_other_label.string(), std::nullopt},
       false},
      {"trust settings with an unknown field", {unknown_setting.string(), std::nullopt}, false},
      {"system roots", {std::nullopt, std::nullopt}, false},
      {"empty variables mean unset", {"", ""}, false},
      {"another CA only", {other_ca.ca_file().string(), other_dir.string()}, false},
  };
  for (const Case& c : cases) {
    auto response = get_with(c.setting, url);
    if (c.trusted) {
      EXPECT_TRUE(response) << c.name << ": " << response.error();
      if (response) {
        EXPECT_EQ(read_body(*response).bytes, "trusted") << c.name;
      }
    } else {
      EXPECT_FALSE(response) << c.name;
      if (!response) {
        EXPECT_EQ(response.error(), "error sending request for url (" + url + ")") << c.name;
      }
    }
  }
}

TEST_F(HttpClientTrustTest, NoUsableRootIsABuilderError) {
  const fs::path empty_dir = scratch.path() / "empty";
  fs::create_directory(empty_dir);
  const fs::path text_file = scratch.path() / "notes.pem";
  write(text_file, "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\nhello\n");
  const fs::path missing = scratch.path() / "missing.pem";

  // Blocks labelled as certificates that are none; handed to the TLS library, any of them would
  // make it refuse every root. OpenSSL's trusted form trusted for e-mail only is no TLS root.
  const std::string ca_der = certificate_der(TestPki::shared().ca_file());
  const std::size_t outer_header =
      2 + ((ca_der[1] & 0x80) != 0 ? static_cast<std::size_t>(ca_der[1] & 0x7f) : 0);
  const std::string ca_parts = ca_der.substr(outer_header);
  const std::vector<std::pair<std::string, std::string>> not_roots = {
      {"extra-element.pem",
       pem_block("CERTIFICATE", der_element(0x30, ca_parts + std::string("\x05\x00", 2)))},
      {"not-a-certificate.pem", pem_block("CERTIFICATE", der_element(0x30, "\x02\x01\x01"))},
      {"truncated-length.pem", pem_block("CERTIFICATE", "\x30\x84\x01\x02")},
      {"truncated-inner-length.pem",
       pem_block("CERTIFICATE", der_element(0x30, "\x30\x83\x01\x02"))},
      {"email-only.pem",
       trusted_form_pem(TestPki::shared().ca_file(), {{"emailProtection"}, {}, ""})},
  };
  std::vector<TrustSetting> settings = {
      {missing.string(), std::nullopt},         {text_file.string(), std::nullopt},
      {scratch.path().string(), std::nullopt},  // a directory where a file belongs
      {std::nullopt, empty_dir.string()},       {std::nullopt, missing.string()},
      {text_file.string(), empty_dir.string()},
  };
  for (const auto& [name, pem] : not_roots) {
    write(scratch.path() / name, pem);
    settings.push_back({(scratch.path() / name).string(), std::nullopt});
  }
  for (const TrustSetting& setting : settings) {
    ScopedEnv file("SSL_CERT_FILE", setting.cert_file);
    ScopedEnv dir("SSL_CERT_DIR", setting.cert_dir);
    const auto client = core::HttpClient::create();
    EXPECT_FALSE(client) << setting.cert_file.value_or("-") << " "
                         << setting.cert_dir.value_or("-");
    if (!client) {
      EXPECT_EQ(client.error(), "builder error");
    }
  }
}

TEST_F(HttpClientTrustTest, RootsAreReadOncePerProcess) {
  server.route("/m", Reply::text(200, "trusted"));
  const fs::path bundle = scratch.path() / "bundle.pem";
  fs::copy_file(TestPki::shared().ca_file(), bundle);
  const TrustSetting setting{bundle.string(), std::nullopt};
  auto first = get_with(setting, server.url("/m"));
  ASSERT_TRUE(first) << first.error();

  // Later clients, as the page's catalog requests make them, take the roots already read.
  fs::remove(bundle);
  auto second = get_with(setting, server.url("/m"));
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(read_body(*second).bytes, "trusted");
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
