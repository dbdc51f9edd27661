#include "shell/detail/single_instance.h"

#include <utility>

#include "shell/detail/json_depth.h"
#include "shell/json.h"

namespace morvex::shell::detail {

InstanceGuard::InstanceGuard(std::unique_ptr<State> state) : state_(std::move(state)) {}
InstanceGuard::InstanceGuard(InstanceGuard&&) noexcept = default;
InstanceGuard& InstanceGuard::operator=(InstanceGuard&&) noexcept = default;
InstanceGuard::~InstanceGuard() = default;

void InstanceGuard::listen(std::function<void(SecondStart)> on_second_start) {
  // A moved-from guard has no state left, so this must not be called on one.
  state_->listen(std::move(on_second_start));
}

std::string encode_second_start(const SecondStart& start) {
  return to_text(Json{{"args", start.args}, {"cwd", start.cwd}});
}

std::optional<SecondStart> decode_second_start(std::string_view text) {
  if (nests_deeper_than(text, kMaxJsonDepth)) return std::nullopt;
  const Json message = Json::parse(text, nullptr, false);
  if (message.is_discarded() || !message.is_object()) return std::nullopt;
  const auto args = message.find("args");
  const auto cwd = message.find("cwd");
  // Both members are required, but an empty args array is accepted.
  if (args == message.end() || !args->is_array() || cwd == message.end() || !cwd->is_string()) {
    return std::nullopt;
  }
  SecondStart start;
  for (const auto& arg : *args) {
    // One wrong element refuses the whole text: ["a", 1] yields nothing, not just "a".
    if (!arg.is_string()) return std::nullopt;
    start.args.push_back(arg.get<std::string>());
  }
  start.cwd = cwd->get<std::string>();
  return start;
}

}  // namespace morvex::shell::detail
