#include <curl/curl.h>

#include "core/http/proxy_authentication.h"

namespace morvex::core {

// NTLM and Negotiate go through SSPI: with the address's credentials when it has them, else with
// the signed-in user's logon, which libcurl takes when given an empty user and password. Basic and
// Digest need a password, so they are offered only when one was given.
ProxyAuthentication proxy_authentication(bool credentials_given) {
  constexpr unsigned long kSingleSignOn = CURLAUTH_NTLM | CURLAUTH_NEGOTIATE;
  if (credentials_given) return {CURLAUTH_BASIC | CURLAUTH_DIGEST | kSingleSignOn, false};
  return {kSingleSignOn, true};
}

}  // namespace morvex::core
