/*
 * Detects credentials by an "@" in the authority alone, so one after the first "/", "?" or "#"
 * does not count.
 */
#include "core/http/proxy_authentication.h"

namespace morvex::core {

bool proxy_has_credentials(std::string_view proxy) {
  if (const std::size_t separator = proxy.find("://"); separator != std::string_view::npos) {
    proxy.remove_prefix(separator + 3);
  }
  const std::string_view authority = proxy.substr(0, proxy.find_first_of("/?#"));
  return authority.find('@') != std::string_view::npos;
}

}  // namespace morvex::core
