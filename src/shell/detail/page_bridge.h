// The native side of bridge.js: one message from a page becomes a shell operation, checked against
// the page's permissions, or a call of one of the program's commands.
//
// The wire form is a JSON text {"cmd": <name>, "args": <object>}; a name that starts with
// kShellOperationPrefix is a shell operation. The answer is {"ok": true, "value": <result>} or
// {"ok": false, "error": <failure>}, which bridge.js turns into a resolved or rejected promise.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "shell/app_handle.h"
#include "shell/detail/window_core.h"
#include "shell/json.h"
#include "shell/responder.h"

namespace morvex::shell::detail {

inline constexpr std::string_view kShellOperationPrefix = "shell|";
inline constexpr std::size_t kMaxPageMessageBytes = 1 << 20;

// Main thread. Answers through the responder, now or later.
void handle_page_message(const AppHandle& app, const std::shared_ptr<WindowCore>& window,
                         std::string_view message, Responder responder);

// The answer envelope described above.
std::string answer_envelope(bool ok, std::string_view json);

}  // namespace morvex::shell::detail
