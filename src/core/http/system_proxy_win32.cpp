#include <windows.h>
#include <winhttp.h>

#include <optional>

#include "base/owned.h"
#include "base/wide_text_win32.h"
#include "core/http/system_proxy.h"
#include "core/http/system_proxy_choice.h"

namespace morvex::core {
namespace {

// Strings that WinHTTP allocated for the caller, freed with GlobalFree.
std::string take_text(LPWSTR text) {
  if (text == nullptr) return {};
  std::string value = base::to_utf8(text);
  GlobalFree(text);
  return value;
}

using InternetHandle = base::Owned<void, WinHttpCloseHandle>;

// A configuration script is fetched with the same patience as a connection to the release server.
constexpr int kScriptTimeoutMs = 10'000;

}  // namespace

struct SystemProxy::State {
  SystemProxySettings settings;
  InternetHandle session;  // opened at the first automatic lookup
  // Detection on a network without a configuration can take seconds: once it has found nothing,
  // this client's later requests take the fixed settings at once.
  bool automatic_failed = false;

  std::optional<AutomaticProxy> automatic_proxy_for(std::string_view url) {
    if (automatic_failed) return std::nullopt;
    auto found = ask_automatic_configuration(url);
    automatic_failed = !found;
    return found;
  }

  std::optional<AutomaticProxy> ask_automatic_configuration(std::string_view url) {
    if (!session) {
      session.reset(WinHttpOpen(L"Morvex-Installer/1", WINHTTP_ACCESS_TYPE_NO_PROXY,
                                WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
      if (!session) return std::nullopt;
      WinHttpSetTimeouts(session.get(), kScriptTimeoutMs, kScriptTimeoutMs, kScriptTimeoutMs,
                         kScriptTimeoutMs);
    }
    const std::wstring script = base::to_wide(settings.auto_config_url);
    WINHTTP_AUTOPROXY_OPTIONS options{};
    if (!script.empty()) {
      options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
      options.lpszAutoConfigUrl = script.c_str();
    }
    if (settings.auto_detect) {
      options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
      options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    }
    // A script behind an authenticating server is fetched as the signed-in user.
    options.fAutoLogonIfChallenged = TRUE;
    WINHTTP_PROXY_INFO info{};
    if (!WinHttpGetProxyForUrl(session.get(), base::to_wide(url).c_str(), &options, &info)) {
      return std::nullopt;
    }
    AutomaticProxy found{take_text(info.lpszProxy), take_text(info.lpszProxyBypass)};
    if (info.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY) found = {};
    return found;
  }
};

SystemProxy::SystemProxy(std::unique_ptr<State> state) : state_(std::move(state)) {}
SystemProxy::SystemProxy(SystemProxy&&) noexcept = default;
SystemProxy& SystemProxy::operator=(SystemProxy&&) noexcept = default;
SystemProxy::~SystemProxy() = default;

SystemProxy SystemProxy::of_current_user() {
  auto state = std::make_unique<State>();
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
  if (WinHttpGetIEProxyConfigForCurrentUser(&config)) {
    state->settings.auto_detect = config.fAutoDetect != FALSE;
    state->settings.auto_config_url = take_text(config.lpszAutoConfigUrl);
    state->settings.proxy_list = take_text(config.lpszProxy);
    state->settings.bypass_list = take_text(config.lpszProxyBypass);
  }
  return SystemProxy(std::move(state));
}

std::string SystemProxy::proxy_for(std::string_view url) {
  return system_proxy_for(state_->settings, url, [this](std::string_view address) {
    return state_->automatic_proxy_for(address);
  });
}

}  // namespace morvex::core
