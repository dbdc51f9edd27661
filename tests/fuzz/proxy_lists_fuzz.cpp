// Fuzz target: the proxy and bypass lists of the system proxy settings. The input is cut at NUL
// bytes into a proxy list, a bypass list and the address asked for.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/http/proxy_bypass.h"
#include "core/http/proxy_list.h"
#include "tests/fuzz/fuzz_promise.h"

namespace morvex::core {
namespace {

using fuzz::require;

std::string upper_ascii(std::string_view text) {
  std::string upper(text);
  std::ranges::transform(upper, upper.begin(), [](char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  });
  return upper;
}

// Whether a ":" is followed by a letter (not a scheme's "://"): a port of letters, which no address
// has, or an IPv6 literal's hex digits. Only host names promise to compare regardless of case.
bool has_letter_after_colon(std::string_view text) {
  for (std::size_t at = text.find(':'); at != std::string_view::npos; at = text.find(':', at + 1)) {
    const char next = at + 1 < text.size() ? text[at + 1] : '\0';
    if ((next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z')) return true;
  }
  return false;
}

void check_proxy_list(std::string_view list) {
  const std::string proxy = https_proxy_from_list(list);
  if (proxy.empty()) return;
  const std::size_t separator = proxy.find("://");
  require(separator != std::string::npos && separator + 3 < proxy.size(),
          "a proxy is a scheme and a server");
  require(proxy.find_first_of("; \t\r\n") == std::string::npos, "a proxy is one entry of the list");
}

void check_bypass(std::string_view bypass_list, std::string_view url) {
  const bool bypassed = proxy_bypassed(bypass_list, url);
  if (!has_letter_after_colon(bypass_list) && !has_letter_after_colon(url)) {
    require(proxy_bypassed(upper_ascii(bypass_list), upper_ascii(url)) == bypassed,
            "host names compare regardless of letter case");
  }
  require(proxy_bypassed("*", url), "\"*\" bypasses every address");
  if (bypassed) {
    require(proxy_bypassed(std::string(bypass_list) + ";other.invalid", url),
            "another entry keeps an address bypassed");
  }
}

}  // namespace
}  // namespace morvex::core

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = morvex::fuzz::split_at_nul({reinterpret_cast<const char*>(data), size});
  morvex::core::check_proxy_list(parts[0]);
  if (parts.size() >= 3) morvex::core::check_bypass(parts[1], parts[2]);
  return 0;
}
