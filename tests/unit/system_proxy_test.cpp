// The Windows proxy settings as WinHTTP hands them over: the proxy list, the bypass list and the
// choice between an automatic configuration and the fixed proxy. Portable, so tested everywhere.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/http/proxy_authentication.h"
#include "core/http/proxy_bypass.h"
#include "core/http/proxy_list.h"
#include "core/http/system_proxy_choice.h"

namespace morvex::core {
namespace {

TEST(SystemProxy, HttpsProxyIsTakenFromTheListAsWindowsMeansIt) {
  const struct {
    const char* list;
    const char* proxy;
  } cases[] = {
      {"proxy.corp:8080", "http://proxy.corp:8080"},
      {"proxy.corp", "http://proxy.corp:80"},  // not libcurl's 1080
      {"http=web.corp:3128;https=secure.corp:3129", "http://secure.corp:3129"},
      {"HTTPS=secure.corp:3129", "http://secure.corp:3129"},
      {"ftp=f.corp:21 https=secure.corp:3129", "http://secure.corp:3129"},
      {"http=web.corp:3128", ""},  // a proxy for plain HTTP only: HTTPS goes direct
      {"http=web.corp:3128;any.corp:8000", "http://any.corp:8000"},
      {"any.corp:8000;https=secure.corp:3129", "http://secure.corp:3129"},
      {"https=secure.corp:3129;any.corp:8000", "http://secure.corp:3129"},
      {"https=;any.corp:8000", "http://any.corp:8000"},  // an empty entry names no proxy
      {"a.corp:1;b.corp:2", "http://a.corp:1"},          // no failover: the first is taken
      {"https=https://tls.corp:443", "https://tls.corp:443"},
      {"https=http://web.corp:8080/", "http://web.corp:8080"},
      {"socks=s.corp:1080", "socks4://s.corp:1080"},
      {"socks=s.corp:1080;https=secure.corp:3129", "http://secure.corp:3129"},
      {"[fe80::1]:3128", "http://[fe80::1]:3128"},
      {"[fe80::1]", "http://[fe80::1]:80"},
      {"10.0.0.1:8080", "http://10.0.0.1:8080"},
      {"https=", ""},
      {" ; ", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(https_proxy_from_list(c.list), c.proxy) << c.list;
  }
}

TEST(SystemProxy, BypassListMatchesHostsPortsAndLocalNames) {
  const struct {
    const char* list;
    const char* url;
    bool bypassed;
  } cases[] = {
      {"releases.morvex.example", "https://releases.morvex.example/desktop/x", true},
      {"RELEASES.Morvex.Example", "https://releases.morvex.example/", true},
      {"morvex.example", "https://releases.morvex.example/", false},
      {"*.morvex.example", "https://releases.morvex.example/", true},
      {"*.morvex.example", "https://morvex.example/", false},
      {".morvex.example", "https://releases.morvex.example/", true},
      {"*morvex*", "https://releases.morvex.example/", true},
      {"releases.*.example", "https://releases.morvex.example/", true},
      {"releases.*.example", "https://releases.example/", false},
      {"10.*", "https://10.1.2.3/x", true},
      {"10.*", "https://110.1.2.3/x", false},
      {"*", "https://anything.example/", true},
      {"intranet*", "https://intranet/", true},  // the star may stand for nothing
      {"intranet*", "https://intranet2.corp/", true},
      {"intranet*", "https://corp-intranet/", false},
      {"intranet;*.corp;releases.morvex.example", "https://releases.morvex.example/", true},
      {"intranet, *.corp releases.morvex.example", "https://releases.morvex.example/", true},
      {"<local>", "https://intranet/x", true},
      {"<LOCAL>", "https://intranet:8443/x", true},
      {"<local>", "https://releases.morvex.example/", false},
      {"<local>", "https://[::1]/x", false},
      {"releases.morvex.example:443", "https://releases.morvex.example/", true},
      {"releases.morvex.example:8443", "https://releases.morvex.example/", false},
      {"releases.morvex.example:8443", "https://releases.morvex.example:8443/", true},
      {"https://releases.morvex.example", "https://releases.morvex.example/", true},
      {"http://releases.morvex.example", "https://releases.morvex.example/", false},
      {"[::1]", "https://[::1]:8443/x", true},
      {"[::1]:443", "https://[::1]:8443/x", false},
      {"releases.morvex.example", "https://user:pw@releases.morvex.example/", true},
      {"", "https://releases.morvex.example/", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(proxy_bypassed(c.list, c.url), c.bypassed) << c.list << " / " << c.url;
  }
}

TEST(SystemProxy, AutomaticConfigurationComesFirstAndFallsBackToTheFixedProxy) {
  const std::string url = "https://releases.morvex.example/desktop/robotics/manifest.json";
  const SystemProxySettings fixed{false, "", "fixed.corp:8080", "*.internal"};
  const SystemProxySettings script{false, "http://wpad.corp/proxy.pac", "fixed.corp:8080", ""};
  const SystemProxySettings detect{true, "", "", ""};
  const AutomaticProxy named{"pac.corp:3128;backup.corp:3128", ""};
  const AutomaticProxy named_bypassing{"pac.corp:3128", "*.example"};
  const AutomaticProxy direct{"", ""};
  const struct {
    const char* name;
    SystemProxySettings settings;
    std::optional<AutomaticProxy> answer;
    const char* proxy;
    std::size_t lookups;
  } cases[] = {
      {"fixed proxy", fixed, named, "http://fixed.corp:8080", 0},
      {"no settings", SystemProxySettings{}, named, "", 0},
      {"script names a proxy", script, named, "http://pac.corp:3128", 1},
      {"script's own bypass list", script, named_bypassing, "", 1},
      {"script says direct", script, direct, "", 1},
      {"script cannot answer", script, std::nullopt, "http://fixed.corp:8080", 1},
      {"detection names a proxy", detect, named, "http://pac.corp:3128", 1},
      {"detection finds nothing", detect, std::nullopt, "", 1},
  };
  for (const auto& c : cases) {
    std::vector<std::string> asked;
    const std::string proxy = system_proxy_for(c.settings, url, [&](std::string_view address) {
      asked.emplace_back(address);
      return c.answer;
    });
    EXPECT_EQ(proxy, c.proxy) << c.name;
    EXPECT_EQ(asked, std::vector<std::string>(c.lookups, url)) << c.name;
  }
  const SystemProxySettings fixed_bypassed{false, "", "fixed.corp:8080", "*.example"};
  EXPECT_EQ(system_proxy_for(fixed_bypassed, url, {}), "");
}

TEST(SystemProxy, CredentialsAreSeenOnlyBeforeTheProxyHost) {
  const struct {
    const char* proxy;
    bool credentials;
  } cases[] = {
      {"http://user:secret@proxy.corp:3128", true},
      {"http://user@proxy.corp:3128", true},
      {"http://:@proxy.corp:3128", true},
      {"user:p%40ss@proxy.corp:3128", true},
      {"http://proxy.corp:3128", false},
      {"http://proxy.corp:3128/path@x", false},
      {"proxy.corp:3128", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(proxy_has_credentials(c.proxy), c.credentials) << c.proxy;
  }
}

}  // namespace
}  // namespace morvex::core
