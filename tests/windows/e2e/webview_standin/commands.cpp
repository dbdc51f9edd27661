#include "tests/windows/e2e/webview_standin/commands.h"

#include <map>
#include <string>

#include "tests/windows/e2e/webview_standin/controller.h"
#include "tests/windows/e2e/webview_standin/text.h"

namespace standin {
namespace {

const std::map<std::string, COREWEBVIEW2_PROCESS_FAILED_KIND>& process_kinds() {
  static const std::map<std::string, COREWEBVIEW2_PROCESS_FAILED_KIND> kinds{
      {"render", COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED},
      {"render_unresponsive", COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE},
      {"browser", COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED},
  };
  return kinds;
}

// A missing member, or one that is not a string, yields an empty text; get would throw on another
// type, so is_string is asked first.
std::wstring wide_member(const Json& command, const char* name) {
  const auto found = command.find(name);
  return found != command.end() && found->is_string()
             ? morvex::base::to_wide(found->get<std::string>())
             : std::wstring();
}

Json run(WebView& web_view, const std::string& name, const Json& command) {
  if (name == "message") {
    const auto json = command.find("json");
    // json wins when both are present, and a command with neither posts an empty string.
    const Json message = json != command.end() ? *json : command.value("text", Json(""));
    return web_view.deliver_message(wide_member(command, "source"), message);
  }
  if (name == "fetch") return web_view.fetch(wide_member(command, "uri"));
  if (name == "navigate") return web_view.navigate_from_page(wide_member(command, "uri"));
  if (name == "new_window") return web_view.request_new_window(wide_member(command, "uri"));
  if (name == "fail_process") {
    const auto kind = process_kinds().find(command.value("kind", std::string()));
    if (kind == process_kinds().end()) return {{"error", "unknown process kind"}};
    return web_view.fail_process(kind->second);
  }
  return {{"error", "unknown command " + name}};
}

}  // namespace

void run_command(const Json& command) {
  Json done{{"type", "done"}, {"id", command.value("id", Json())}};
  // Holds its own reference, so the web view outlives the call even if a handler closes the
  // controller meanwhile.
  const auto web_view = current_web_view();
  if (!web_view) {
    done["result"] = {{"error", "no web view"}};
  } else {
    done["result"] = run(*web_view.get(), command.value("command", std::string()), command);
  }
  report(done);
}

}  // namespace standin
