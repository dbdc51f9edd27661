// WebDriver automation of the app's web view. Each executable links one definition:
// automation_enabled.cpp in the test flavour, automation_disabled.cpp everywhere else.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>

#include "shell/shell_config.h"

namespace morvex::shell::gtk {

// Whether web views are created as controlled by automation, which WebDriver requires.
bool automation_enabled();

// Lets a WebDriver session drive the view that main_view returns.
void allow_automation(WebKitWebContext* context, const AppIdentity& identity,
                      std::function<WebKitWebView*()> main_view);

}  // namespace morvex::shell::gtk
