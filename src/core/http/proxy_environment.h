// The proxy for HTTPS requests, as the process environment names it. When it names none, the
// client turns to the user's system proxy settings (core/http/system_proxy.h).
#pragma once

#include <string>

namespace morvex::core {

struct ProxySettings {
  std::string proxy;     // empty: connect directly
  std::string no_proxy;  // hosts exempt from the proxy, in NO_PROXY syntax; empty: none
};

// HTTPS_PROXY, https_proxy, ALL_PROXY, all_proxy: the first that is set and not empty. NO_PROXY,
// then no_proxy, for the exemptions.
ProxySettings proxy_from_environment();

}  // namespace morvex::core
