// What the host answered a resource request with: status, reason, headers, and the body's length
// and SHA-256, read back from the response's stream as the runtime would read it.
#pragma once

#include "tests/windows/e2e/webview_standin/control_channel.h"
#include "tests/windows/e2e/webview_standin/webview2_stubs.h"

namespace standin {

Json read_response(ICoreWebView2WebResourceResponse* response);

}  // namespace standin
