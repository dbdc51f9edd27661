// How the client answers a proxy that asks for authentication (407).
#pragma once

#include <string_view>

namespace morvex::core {

struct ProxyAuthentication {
  unsigned long methods;  // CURLAUTH_* bits libcurl may choose from
  // No credentials were given: authenticate as the signed-in user, through the system's own
  // single sign-on, so that no password is typed or kept.
  bool as_signed_in_user;
};

// Whether a proxy address carries a user name (and password) before its host.
bool proxy_has_credentials(std::string_view proxy);

// Per OS: the methods for a proxy with or without credentials in its address.
ProxyAuthentication proxy_authentication(bool credentials_given);

}  // namespace morvex::core
