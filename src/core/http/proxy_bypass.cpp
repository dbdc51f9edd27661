/*
 * Decides whether a URL matches an entry of a proxy bypass list. The URL is reduced once to
 * scheme, lower-case host and port, then the entries are tested in turn until one matches. Apart
 * from "<local>", an entry's scheme and port can only rule it out, and its host pattern has the
 * last word. URL and entries share one host and port splitter, so IPv6 brackets are gone on both
 * sides before hosts are compared.
 */
#include "core/http/proxy_bypass.h"

#include <string>

#include "base/ascii_text.h"

namespace morvex::core {
namespace {

struct Target {
  std::string scheme;
  std::string host;  // lower case; an IPv6 literal without its brackets
  std::string port;
};

// Splits "host:port" or "[v6]:port"; port is empty when none is given.
void split_host_port(std::string_view authority, std::string_view& host, std::string_view& port) {
  host = authority;
  port = {};
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return;
    host = authority.substr(1, close - 1);
    if (authority.size() > close + 1 && authority[close + 1] == ':') {
      port = authority.substr(close + 2);
    }
    return;
  }
  const std::size_t colon = authority.rfind(':');
  // Several colons without brackets are taken as a bare IPv6 literal, so "::1" stays whole as the
  // host and has no port.
  if (colon != std::string_view::npos && authority.find(':') == colon) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
}

std::string default_port(std::string_view scheme) {
  if (scheme == "https") return "443";
  if (scheme == "http") return "80";
  return {};
}

Target target_of(std::string_view url) {
  Target target;
  if (const std::size_t separator = url.find("://"); separator != std::string_view::npos) {
    target.scheme = base::lower_ascii(url.substr(0, separator));
    url.remove_prefix(separator + 3);
  }
  std::string_view authority = url.substr(0, std::min(url.find_first_of("/?#"), url.size()));
  // The last "@" ends the user information: "user:pw@host:8443" leaves "host:8443" to split.
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  std::string_view host;
  std::string_view port;
  split_host_port(authority, host, port);
  target.host = base::lower_ascii(host);
  target.port = port.empty() ? default_port(target.scheme) : std::string(port);
  return target;
}

// "*" stands for any run of characters, dots included.
bool wildcard_match(std::string_view pattern, std::string_view text) {
  std::size_t p = 0;
  std::size_t t = 0;
  std::size_t star = std::string_view::npos;
  std::size_t resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // Backtracks by letting the latest star take one more character. With "*.b.c" and "a.b.b.c",
      // the mismatch at index 4 of the text resumes at index 2, and the second ".b" then leads to
      // a match.
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*')
    ++p;
  return p == pattern.size();
}

bool entry_matches(std::string_view entry, const Target& target) {
  if (base::equal_ignoring_case(entry, "<local>")) {
    // An IPv6 literal has no dot either, so the colon test keeps it from counting as local.
    return !target.host.empty() && target.host.find_first_of(".:") == std::string::npos;
  }
  if (const std::size_t separator = entry.find("://"); separator != std::string_view::npos) {
    if (!base::equal_ignoring_case(entry.substr(0, separator), target.scheme)) return false;
    entry.remove_prefix(separator + 3);
  }
  std::string_view host;
  std::string_view port;
  split_host_port(entry, host, port);
  if (!port.empty() && port != "*" && port != target.port) return false;
  // The dot stays in the pattern, so ".example.com" matches "a.example.com" but not "example.com"
  // itself.
  std::string pattern = host.starts_with('.') ? "*" : "";
  pattern += base::lower_ascii(host);
  return !pattern.empty() && wildcard_match(pattern, target.host);
}

}  // namespace

bool proxy_bypassed(std::string_view bypass_list, std::string_view url) {
  const Target target = target_of(url);
  for (const std::string_view entry : base::split_list(bypass_list, "; ,\t\r\n")) {
    if (entry_matches(entry, target)) return true;
  }
  return false;
}

}  // namespace morvex::core
