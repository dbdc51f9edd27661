#include "host/deploy/redact.h"

namespace morvex::host {

std::string redact_credentials(std::string_view text) {
  std::string out;
  std::size_t from = 0;
  for (;;) {
    const std::size_t scheme_end = text.find("://", from);
    if (scheme_end == std::string_view::npos) break;
    const std::size_t authority = scheme_end + 3;
    // The authority ends at the first of these; the user information, at its last '@'.
    std::size_t end = text.find_first_of("/?# \t\r\n\"'()<>", authority);
    if (end == std::string_view::npos) end = text.size();
    const std::size_t at = text.substr(authority, end - authority).rfind('@');
    out.append(text.substr(from, authority - from));
    if (at != std::string_view::npos) {
      const auto user_info = text.substr(authority, at);
      const std::size_t colon = user_info.find(':');
      out.append(user_info.substr(0, colon));
      if (colon != std::string_view::npos) out.append(":***");
      out.push_back('@');
      from = authority + at + 1;
    } else {
      from = authority;
    }
  }
  out.append(text.substr(from));
  return out;
}

}  // namespace morvex::host
