// Test flavour only: WebKitWebDriver starts the program with the inspector server in its
// environment and drives the one web view the program already has.
#include <cstdio>
#include <string>

#include "shell/gtk/automation.h"

namespace morvex::shell::gtk {
namespace {

// Keeps its own copy of the identity, since the signals fire after allow_automation() has
// returned.
struct Automation {
  AppIdentity identity;
  std::function<WebKitWebView*()> main_view;
};

// Hands the session the view that already exists instead of creating one.
WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
  return static_cast<Automation*>(data)->main_view();
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  const auto& automation = *static_cast<Automation*>(data);
  unsigned long long major = 0, minor = 0, micro = 0;
  // Parts missing from the version stay zero: "2.5" becomes 2, 5, 0.
  std::sscanf(automation.identity.version.c_str(), "%llu.%llu.%llu", &major, &minor, &micro);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, automation.identity.product_name.c_str());
  webkit_application_info_set_version(info, major, minor, micro);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  // The session only borrows the data, which belongs to the context's connection made in
  // allow_automation().
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), data);
}

}  // namespace

bool automation_enabled() {
  return true;
}

void allow_automation(WebKitWebContext* context, const AppIdentity& identity,
                      std::function<WebKitWebView*()> main_view) {
  webkit_web_context_set_automation_allowed(context, TRUE);
  // The connection owns the Automation: GLib calls the deleter once the handler is disconnected or
  // the context is finalized, so nothing else may delete it.
  g_signal_connect_data(
      context, "automation-started", G_CALLBACK(on_automation_started),
      new Automation{identity, std::move(main_view)},
      [](gpointer data, GClosure*) { delete static_cast<Automation*>(data); }, GConnectFlags{});
}

}  // namespace morvex::shell::gtk
