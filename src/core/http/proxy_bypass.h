// The bypass list of the Windows proxy settings: entries separated by ";" (or blanks or commas),
// each a host pattern with "*" wildcards (".example.com" stands for "*.example.com"), optionally
// with a scheme before it and a port after it ("https://*.example.com:8443"), or "<local>" for
// host names without a dot.
#pragma once

#include <string_view>

namespace morvex::core {

// Whether url goes direct rather than through the proxy. Host names compare without regard to
// case; a port compares with the URL's own or its scheme's default port.
bool proxy_bypassed(std::string_view bypass_list, std::string_view url);

}  // namespace morvex::core
