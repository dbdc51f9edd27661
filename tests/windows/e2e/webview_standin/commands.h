// The test's commands: {"id": <any>, "command": <name>, ...}. Each is answered with a "done" report
// carrying its id and what it found, after the reports it caused on the way.
//
//   message      {"source": uri, "text": string} or {"source": uri, "json": value}: the page posts
//                a web message from a document at source
//   fetch        {"uri": uri}: the page fetches a resource
//   navigate     {"uri": uri}: the page goes to another address
//   new_window   {"uri": uri}: the page opens a window
//   fail_process {"kind": "render" | "render_unresponsive" | "browser"}
#pragma once

#include "tests/windows/e2e/webview_standin/control_channel.h"

namespace standin {

void run_command(const Json& command);

}  // namespace standin
