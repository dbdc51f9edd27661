/*
 * Reads the proxy and its exemptions from the environment, trying each group of variable names in
 * order.
 */
#include "core/http/proxy_environment.h"

#include <cstdlib>
#include <initializer_list>

namespace morvex::core {
namespace {

std::string first_set(std::initializer_list<const char*> names) {
  for (const char* name : names) {
    const char* value = std::getenv(name);
    // The value is copied into the returned string, so later environment changes do not touch it.
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

}  // namespace

ProxySettings proxy_from_environment() {
  return ProxySettings{first_set({"HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"}),
                       first_set({"NO_PROXY", "no_proxy"})};
}

}  // namespace morvex::core
