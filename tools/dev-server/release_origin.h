// The release server the installer is built to use, taken apart so the development server can stand
// in for it: the host it must present a certificate for and accept CONNECT tunnels to, and the path
// prefix under which the published directory appears.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace morvex::dev_server {

struct ReleaseOrigin {
  std::string host;  // without brackets for an IPv6 literal, lower case
  std::uint16_t port = 443;
  std::string path_prefix;  // e.g. "/desktop", never ending in "/"

  // "host:port" as a CONNECT request names it, IPv6 literals in brackets.
  std::string authority() const;
};

std::expected<ReleaseOrigin, std::string> parse_release_origin(std::string_view base_url);

}  // namespace morvex::dev_server
