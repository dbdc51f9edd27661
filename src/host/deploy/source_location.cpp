#include "host/deploy/source_location.h"

#include <cctype>

#include "base/ascii_text.h"
#include "base/file_system.h"

namespace morvex::host {
namespace {

bool is_scheme(std::string_view text) {
  if (text.empty() || std::isalpha(static_cast<unsigned char>(text.front())) == 0) return false;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u) == 0 && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// The host of the authority that begins text: without user information and port.
std::string_view host_of(std::string_view text) {
  std::string_view host = text.substr(0, text.find_first_of("/?#"));
  if (const std::size_t at = host.rfind('@'); at != std::string_view::npos) {
    host.remove_prefix(at + 1);
  }
  const std::size_t colon = host.rfind(':');
  if (colon != std::string_view::npos && host.find(']', colon) == std::string_view::npos) {
    host = host.substr(0, colon);
  }
  return host;
}

}  // namespace

std::expected<void, std::string> apply_source_location(std::string_view location,
                                                       core::ReleaseSource& source) {
  const std::size_t separator = location.find("://");
  if (separator != std::string_view::npos && is_scheme(location.substr(0, separator))) {
    const std::string scheme = base::lower_ascii(location.substr(0, separator));
    if (scheme != "https") {
      return std::unexpected("--source: " + scheme +
                             ":// is refused; give an https:// address or a folder");
    }
    std::string base(location);
    while (base.ends_with('/'))
      base.pop_back();
    if (host_of(location.substr(separator + 3)).empty()) {
      return std::unexpected("--source: the address has no host");
    }
    source.base_url = "https://" + base.substr(separator + 3);
    source.folder = base::Path();
    return {};
  }
  auto folder = base::absolute_path(base::Path(location));
  if (!folder) {
    return std::unexpected("--source: " + std::string(location) + ": " + folder.error());
  }
  source.folder = std::move(*folder);
  return {};
}

}  // namespace morvex::host
