#include "shell/detail/page_bridge.h"

#include "shell/command_call.h"
#include "shell/detail/json_depth.h"
#include "shell/detail/runtime.h"
#include "shell/detail/shell_operations.h"

namespace morvex::shell::detail {
namespace {

struct PageMessage {
  std::string command;
  Json args;
};

// The size and depth limits come before the parse, so an oversized or deeply nested text never
// reaches it.
std::expected<PageMessage, std::string> parse_message(std::string_view text) {
  if (text.size() > kMaxPageMessageBytes) return std::unexpected("the bridge message is too large");
  if (nests_deeper_than(text, kMaxJsonDepth))
    return std::unexpected("the bridge message is nested too deeply");
  Json message = Json::parse(text, nullptr, false);
  if (message.is_discarded() || !message.is_object()) {
    return std::unexpected("the bridge message is not a JSON object");
  }
  const auto command = message.find("cmd");
  if (command == message.end() || !command->is_string()) {
    return std::unexpected("the bridge message names no command");
  }
  const auto args = message.find("args");
  // Missing or null args become an empty object; any other value, even an array or a number,
  // passes unchanged, so receivers check the type themselves.
  Json arguments = (args == message.end() || args->is_null()) ? Json::object() : *args;
  return PageMessage{command->get<std::string>(), std::move(arguments)};
}

}  // namespace

std::string answer_envelope(bool ok, std::string_view json) {
  std::string envelope = ok ? R"({"ok":true,"value":)" : R"({"ok":false,"error":)";
  // The text is spliced in unquoted, so it must already be JSON.
  envelope += json;
  envelope += '}';
  return envelope;
}

void handle_page_message(const AppHandle& app, const std::shared_ptr<WindowCore>& window,
                         std::string_view message, Responder responder) {
  auto parsed = parse_message(message);
  if (!parsed) {
    std::move(responder).reject(parsed.error());
    return;
  }

  if (parsed->command.starts_with(kShellOperationPrefix)) {
    const std::string_view operation =
        std::string_view(parsed->command).substr(kShellOperationPrefix.size());
    auto result = run_shell_operation(runtime_of(app), *window, operation, parsed->args);
    if (result) {
      std::move(responder).resolve(*result);
    } else {
      std::move(responder).reject(result.error());
    }
    return;
  }

  CommandCall call(parsed->command, std::move(parsed->args), app, std::move(responder));
  const auto& invoke = runtime_of(app).invoke;
  if (!invoke || !invoke(call)) {
    const std::string text = command_not_found_text(call.name());
    std::move(call).reject(text);
  }
}

}  // namespace morvex::shell::detail
