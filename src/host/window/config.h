// The generated configuration: identity, window, content security policy, page permissions and
// the embedded page. Constants of the build; nothing is read at run time.
#pragma once

#include <string_view>

#include "host/product.h"
#include "shell/shell_config.h"

namespace morvex::host {

inline constexpr std::string_view kIdentifier = "com.morvex.installer";
inline constexpr std::string_view kMainWindowLabel = "main";

// The page makes no connection of its own: its bridge is the web view's message channel, which
// connect-src does not govern, so connect-src names nothing.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
    "connect-src 'none'; object-src 'none'; base-uri 'none'";

shell::ShellConfig installer_config();

}  // namespace morvex::host
