/*
 * Answers no to automation and ignores the request to allow it.
 */
#include "shell/gtk/automation.h"

namespace morvex::shell::gtk {

bool automation_enabled() {
  return false;
}

void allow_automation(WebKitWebContext*, const AppIdentity&, std::function<WebKitWebView*()>) {}

}  // namespace morvex::shell::gtk
