/*
 * Settles which pair of proxy list and bypass list governs an address, then puts either pair
 * through the same bypass check and list lookup.
 */
#include "core/http/system_proxy_choice.h"

#include "core/http/proxy_bypass.h"
#include "core/http/proxy_list.h"

namespace morvex::core {
namespace {

std::string listed_proxy_for(std::string_view proxy_list, std::string_view bypass_list,
                             std::string_view url) {
  if (proxy_list.empty() || proxy_bypassed(bypass_list, url)) return {};
  return https_proxy_from_list(proxy_list);
}

}  // namespace

std::string system_proxy_for(const SystemProxySettings& settings, std::string_view url,
                             const AutomaticProxyLookup& automatic) {
  if (settings.auto_detect || !settings.auto_config_url.empty()) {
    // An answer with an empty proxy list still counts: the address goes direct and the fixed proxy
    // is not tried.
    if (const auto found = automatic(url)) {
      return listed_proxy_for(found->proxy_list, found->bypass_list, url);
    }
  }
  return listed_proxy_for(settings.proxy_list, settings.bypass_list, url);
}

}  // namespace morvex::core
