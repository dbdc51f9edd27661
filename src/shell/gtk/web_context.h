// The web context shared by the app's web views: the embedded page's origin and the sandbox.
#pragma once

#include <webkit2/webkit2.h>

#include "shell/gtk/gobject_ptr.h"
#include "shell/shell_config.h"

namespace morvex::shell::gtk {

// Serves config.assets under kAppOrigin, with the content security policy on the document.
GObjectPtr<WebKitWebContext> create_web_context(const ShellConfig& config);

}  // namespace morvex::shell::gtk
