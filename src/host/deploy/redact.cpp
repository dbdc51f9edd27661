#include "host/deploy/redact.h"

namespace morvex::host {
namespace {

// Where the user information of the authority that begins text ends (its last '@'), if it has
// any. The authority ends at the first of these.
std::size_t user_info_end(std::string_view text) {
  return text.substr(0, text.find_first_of("/?# \t\r\n\"'()<>")).rfind('@');
}

// Appends "user:***@" for "user:secret@", or "user@" as it is.
void append_redacted(std::string_view user_info, std::string& out) {
  const std::size_t colon = user_info.find(':');
  out.append(user_info.substr(0, colon));
  if (colon != std::string_view::npos) out.append(":***");
  out.push_back('@');
}

}  // namespace

std::string redact_credentials(std::string_view text) {
  std::string out;
  std::size_t from = 0;
  for (;;) {
    const std::size_t scheme_end = text.find("://", from);
    if (scheme_end == std::string_view::npos) break;
    const std::size_t authority = scheme_end + 3;
    out.append(text.substr(from, authority - from));
    from = authority;
    if (const std::size_t at = user_info_end(text.substr(authority));
        at != std::string_view::npos) {
      append_redacted(text.substr(authority, at), out);
      from = authority + at + 1;
    }
  }
  out.append(text.substr(from));
  return out;
}

std::string redact_proxy_setting(std::string_view value) {
  constexpr std::string_view kSeparators = ", \t\r\n";
  std::string out;
  std::size_t from = 0;
  while (from < value.size()) {
    const std::size_t start = value.find_first_not_of(kSeparators, from);
    out.append(value.substr(from, start - from));
    if (start == std::string_view::npos) break;
    const std::size_t end = std::min(value.find_first_of(kSeparators, start), value.size());
    const std::string_view entry = value.substr(start, end - start);
    const std::size_t at = user_info_end(entry);
    if (entry.find("://") != std::string_view::npos || at == std::string_view::npos) {
      out.append(redact_credentials(entry));
    } else {
      append_redacted(entry.substr(0, at), out);
      out.append(entry.substr(at + 1));
    }
    from = end;
  }
  return out;
}

}  // namespace morvex::host
