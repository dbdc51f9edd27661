#include "tools/dev-server/release_origin.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace morvex::dev_server {

std::string ReleaseOrigin::authority() const {
  // The port is stored apart, so a colon in the host marks an IPv6 literal.
  const bool ipv6 = host.find(':') != std::string::npos;
  return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::expected<ReleaseOrigin, std::string> parse_release_origin(std::string_view base_url) {
  const auto invalid = [&] {
    return std::unexpected("release base URL is not an https address: " + std::string(base_url));
  };
  constexpr std::string_view scheme = "https://";
  if (!base_url.starts_with(scheme)) return invalid();
  std::string_view rest = base_url.substr(scheme.size());
  const std::size_t slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  std::string_view path = slash == std::string_view::npos ? "" : rest.substr(slash);
  // Removes all trailing slashes: "/desktop//" becomes "/desktop" and "/" becomes an empty prefix.
  while (path.ends_with('/'))
    path.remove_suffix(1);

  ReleaseOrigin origin;
  origin.path_prefix = std::string(path);
  std::string_view port_text;
  // Brackets keep the colons of an IPv6 literal apart from the port's: "[::1]:8443" gives host
  // "::1" and port text "8443".
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return invalid();
    origin.host = std::string(authority.substr(1, close - 1));
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (!after.starts_with(':')) return invalid();
      port_text = after.substr(1);
    }
  } else {
    const std::size_t colon = authority.rfind(':');
    origin.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) port_text = authority.substr(colon + 1);
  }
  // An "@" would mean user information before the host, which is not supported.
  if (origin.host.empty() || origin.host.find('@') != std::string::npos) return invalid();
  std::ranges::transform(origin.host, origin.host.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // With no port text, also after a bare trailing colon, the default 443 stays.
  if (!port_text.empty()) {
    const auto [end, error] =
        std::from_chars(port_text.data(), port_text.data() + port_text.size(), origin.port);
    // Refuses trailing characters, values above 65535 and port 0.
    if (error != std::errc{} || end != port_text.data() + port_text.size() || origin.port == 0) {
      return invalid();
    }
  }
  return origin;
}

}  // namespace morvex::dev_server
