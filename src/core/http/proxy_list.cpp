#include "core/http/proxy_list.h"

#include <optional>
#include <vector>

#include "base/ascii_text.h"

namespace morvex::core {
namespace {

struct Entry {
  std::string_view label;   // "https" in "https=host:port"; empty for every scheme
  std::string_view server;  // "host:port", possibly with a scheme of its own
};

std::vector<Entry> entries(std::string_view list) {
  std::vector<Entry> found;
  for (const std::string_view item : base::split_list(list, "; \t\r\n")) {
    const std::size_t equals = item.find('=');
    if (equals == std::string_view::npos) {
      found.push_back({{}, item});
    } else if (equals + 1 < item.size()) {
      found.push_back({item.substr(0, equals), item.substr(equals + 1)});
    }
  }
  return found;
}

// A port is there when the text after the host's last ":" is all digits; an IPv6 literal keeps
// its own colons inside brackets.
bool has_port(std::string_view authority) {
  const std::size_t colon = authority.rfind(':');
  if (colon == std::string_view::npos || colon + 1 == authority.size()) return false;
  const std::size_t bracket = authority.rfind(']');
  if (bracket != std::string_view::npos && bracket > colon) return false;
  if (bracket == std::string_view::npos && authority.find(':') != colon) return false;
  return base::all_digits(authority.substr(colon + 1));
}

std::string proxy_address(std::string_view server, std::string_view default_scheme) {
  std::string_view scheme = default_scheme;
  if (const std::size_t separator = server.find("://"); separator != std::string_view::npos) {
    scheme = server.substr(0, separator);
    server.remove_prefix(separator + 3);
  }
  while (!server.empty() && server.back() == '/')
    server.remove_suffix(1);
  if (server.empty()) return {};
  const std::string lowered = base::lower_ascii(scheme);
  std::string address = lowered + "://" + std::string(server);
  // libcurl's own default for an HTTP proxy is 1080; the Windows settings mean 80.
  if (lowered == "http" && !has_port(server)) address += ":80";
  return address;
}

std::optional<Entry> labelled(const std::vector<Entry>& list, std::string_view label) {
  for (const Entry& entry : list) {
    if (base::equal_ignoring_case(entry.label, label)) return entry;
  }
  return std::nullopt;
}

}  // namespace

std::string https_proxy_from_list(std::string_view list) {
  const std::vector<Entry> found = entries(list);
  if (const auto https = labelled(found, "https")) return proxy_address(https->server, "http");
  if (const auto any = labelled(found, "")) return proxy_address(any->server, "http");
  if (const auto socks = labelled(found, "socks")) return proxy_address(socks->server, "socks4");
  return {};
}

}  // namespace morvex::core
