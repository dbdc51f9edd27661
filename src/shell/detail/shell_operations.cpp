#include "shell/detail/shell_operations.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "shell/detail/runtime.h"
#include "shell/permissions.h"

namespace morvex::shell::detail {
namespace {

using Result = std::expected<Json, std::string>;

// One page request for an operation: the page's window, the operation's name and its arguments.
struct OperationCall {
  AppRuntime& runtime;
  WindowCore& window;
  std::string_view operation;
  const Json& args;

  // For member "id" of event.unlisten this gives: invalid args `id` for shell operation
  // `event.unlisten`, then the problem.
  std::string invalid(std::string_view member, std::string_view problem) const {
    return "invalid args `" + std::string(member) + "` for shell operation `" +
           std::string(operation) + "`: " + std::string(problem);
  }

  // The named member when it is there and `is` says it has the right type.
  std::expected<const Json*, std::string> member(std::string_view name, bool (Json::*is)() const,
                                                 std::string_view expected) const {
    // The bridge lets through args of any JSON type, so an array or a number arrives here and is
    // reported like an absent member.
    if (!args.is_object()) return std::unexpected(invalid(name, "missing field"));
    const auto found = args.find(name);
    if (found == args.end()) return std::unexpected(invalid(name, "missing field"));
    if (!((*found).*is)()) return std::unexpected(invalid(name, expected));
    // Points into args rather than copying, so it is valid only as long as they are.
    return &*found;
  }

  // Adds the naming rule to the type check, so the listen, unlisten and emit handlers all refuse
  // the same names before they touch listeners or the event bus.
  std::expected<std::string, std::string> event_name(std::string_view name) const {
    auto value = member(name, &Json::is_string, "expected a string");
    if (!value) return std::unexpected(std::move(value.error()));
    auto text = (*value)->get<std::string>();
    if (!is_valid_event_name(text)) {
      return std::unexpected(
          invalid(name, "names use only letters, digits and the characters - / : _"));
    }
    return text;
  }

  Json payload() const {
    // The payload is optional: without one, or with args that are no object, listeners get null
    // instead of the page getting a failure.
    if (!args.is_object()) return nullptr;
    const auto found = args.find("payload");
    return found == args.end() ? Json(nullptr) : *found;
  }
};

struct ShellOperation {
  std::string_view name;
  // A plain function pointer, which lets the table be constexpr; a handler lambda therefore cannot
  // capture and takes everything from the call.
  Result (*run)(const OperationCall&);
};

Result done() {
  // Becomes a JSON null, the successful result of operations that have nothing to report.
  return nullptr;
}

Result toggle_maximize(const OperationCall& call) {
  call.window.toggle_maximize();
  return done();
}

// Every operation the shell offers to pages. A page gets only those that a grant names.
constexpr std::array<ShellOperation, 12> kOperations = {{
    {"event.listen",
     [](const OperationCall& call) -> Result {
       auto event = call.event_name("event");
       if (!event) return std::unexpected(std::move(event.error()));
       // The new id is the result; the page must send it back with the same event name to
       // unlisten.
       return call.window.page_listeners().add(std::move(*event));
     }},
    {"event.unlisten",
     [](const OperationCall& call) -> Result {
       auto event = call.event_name("event");
       if (!event) return std::unexpected(std::move(event.error()));
       // Requires an unsigned integer, so -1, 1.5 and "1" are refused before the conversion below.
       auto id = call.member("id", &Json::is_number_unsigned, "expected a listener id");
       if (!id) return std::unexpected(std::move(id.error()));
       // Whether anything was removed is ignored: unlistening twice, or with an id that does not
       // belong to the event, still succeeds.
       call.window.page_listeners().remove(*event, (*id)->get<std::uint64_t>());
       return done();
     }},
    {"event.emit",
     [](const OperationCall& call) -> Result {
       auto event = call.event_name("event");
       if (!event) return std::unexpected(std::move(event.error()));
       call.runtime.events().emit(*event, call.payload());
       return done();
     }},
    {"event.emit_to",
     [](const OperationCall& call) -> Result {
       // The target is checked before the event, so when both are wrong the page hears about the
       // target.
       auto target = call.member("target", &Json::is_string, "expected a window label");
       if (!target) return std::unexpected(std::move(target.error()));
       auto event = call.event_name("event");
       if (!event) return std::unexpected(std::move(event.error()));
       call.runtime.events().emit_to((*target)->get<std::string>(), *event, call.payload());
       return done();
     }},
    {"window.close",
     [](const OperationCall& call) -> Result {
       call.window.close();
       return done();
     }},
    {"window.minimize",
     [](const OperationCall& call) -> Result {
       call.window.minimize();
       return done();
     }},
    {"window.toggle_maximize", toggle_maximize},
    // The drag region's double press; granted on its own like the script that sends it.
    {"window.internal_toggle_maximize", toggle_maximize},
    {"window.start_dragging",
     [](const OperationCall& call) -> Result {
       // Dragging can fail; its failure text goes to the page unchanged.
       auto started = call.window.start_dragging();
       if (!started) return std::unexpected(std::move(started.error()));
       return done();
     }},
    {"window.set_fullscreen",
     [](const OperationCall& call) -> Result {
       auto fullscreen = call.member("fullscreen", &Json::is_boolean, "expected a boolean");
       if (!fullscreen) return std::unexpected(std::move(fullscreen.error()));
       call.window.set_fullscreen((*fullscreen)->get<bool>());
       return done();
     }},
    {"window.is_fullscreen",
     [](const OperationCall& call) -> Result { return call.window.is_fullscreen(); }},
    {"window.is_maximized",
     [](const OperationCall& call) -> Result { return call.window.is_maximized(); }},
}};

const ShellOperation* find_operation(std::string_view name) {
  // Names must match in full, including case. The first match wins, so a second row with the same
  // name would never run.
  const auto found = std::ranges::find(kOperations, name, &ShellOperation::name);
  // The table lives as long as the program, so the pointer stays valid.
  return found == kOperations.end() ? nullptr : &*found;
}

}  // namespace

// PermissionSet::unknown_operation() asks this, so grants are checked against the same table that
// runs requests.
bool is_shell_operation(std::string_view name) {
  return find_operation(name) != nullptr;
}

std::vector<std::string> shell_operation_names() {
  std::vector<std::string> names;
  for (const ShellOperation& operation : kOperations)
    names.emplace_back(operation.name);
  return names;
}

std::expected<Json, std::string> run_shell_operation(AppRuntime& runtime, WindowCore& window,
                                                     std::string_view operation, const Json& args) {
  const ShellOperation* found = find_operation(operation);
  // A grant naming an unknown operation is refused when the app is built, so found is only null
  // for a name the page made up; either way the page is not allowed it.
  if (found == nullptr || !runtime.config.permissions.allows(window.label(), operation)) {
    return std::unexpected(not_allowed_text(operation, window.label()));
  }
  return found->run(OperationCall{runtime, window, operation, args});
}

}  // namespace morvex::shell::detail
