// Which proxy the user's system proxy settings name for one HTTPS address: an automatic
// configuration (script or detection) first, falling back to the fixed proxy and its bypass list
// when that finds nothing, as Windows' own clients do.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace morvex::core {

struct SystemProxySettings {
  bool auto_detect = false;
  std::string auto_config_url;  // empty: no configuration script
  std::string proxy_list;       // the fixed proxy; empty: none
  std::string bypass_list;
};

// What an automatic configuration answered for an address: a proxy list in the same form as the
// fixed one, empty to go direct.
struct AutomaticProxy {
  std::string proxy_list;
  std::string bypass_list;
};

// Asks the automatic configuration about an address; nothing when it could not answer.
using AutomaticProxyLookup = std::function<std::optional<AutomaticProxy>(std::string_view url)>;

// The libcurl proxy address for url, or empty to go direct.
std::string system_proxy_for(const SystemProxySettings& settings, std::string_view url,
                             const AutomaticProxyLookup& automatic);

}  // namespace morvex::core
