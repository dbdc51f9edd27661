#include <curl/curl.h>

#include "core/http/proxy_authentication.h"

namespace morvex::core {

// The credentials come only from the proxy address.
ProxyAuthentication proxy_authentication(bool) {
  return {CURLAUTH_BASIC | CURLAUTH_DIGEST, false};
}

}  // namespace morvex::core
