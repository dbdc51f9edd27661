/*
 * Runs one operation that a page asked for by name and turns the outcome into a JSON answer or an
 * error text. The permission check comes first, then a chain of name comparisons picks the branch.
 * Branches that take arguments check them through the helpers before they touch the window or the
 * event bus, so a refused call changes nothing. Operations with nothing to report answer with JSON
 * null.
 */
#include "shell_operations.h"

#include <cstdint>

#include "permissions.h"
#include "runtime.h"

namespace morvex::shell {
namespace {

// For example, member "id", operation "event.unlisten" and problem "expected a listener id" give:
// invalid args `id` for shell operation `event.unlisten`: expected a listener id.
std::string invalid_args(std::string_view member, std::string_view operation,
                         std::string_view problem) {
  return "invalid args `" + std::string(member) + "` for shell operation `" +
         std::string(operation) + "`: " + std::string(problem);
}

// The pointer leads into args and is valid only as long as args lives unchanged. Arguments that
// are no object at all give the same "missing field" error as an absent member. A member that is
// present but null is found, and is left to the caller's type check.
std::expected<const Json*, std::string> member(const Json& args, std::string_view name,
                                               std::string_view operation) {
  if (!args.is_object()) return std::unexpected(invalid_args(name, operation, "missing field"));
  const auto found = args.find(name);
  if (found == args.end()) return std::unexpected(invalid_args(name, operation, "missing field"));
  return &*found;
}

std::expected<std::string, std::string> event_name(const Json& args, std::string_view name,
                                                   std::string_view operation) {
  auto value = member(args, name, operation);
  if (!value) return std::unexpected(std::move(value.error()));
  // The type check has to precede get<std::string>(), which throws on any other JSON type.
  if (!(*value)->is_string()) {
    return std::unexpected(invalid_args(name, operation, "expected a string"));
  }
  auto text = (*value)->get<std::string>();
  if (!is_valid_event_name(text)) {
    return std::unexpected(
        invalid_args(name, operation, "names use only letters, digits and the characters - / : _"));
  }
  return text;
}

// Never fails: an absent payload, or args that are no object, count as null, so listeners can't
// tell a missing payload from an explicit null.
Json payload_of(const Json& args) {
  if (!args.is_object()) return nullptr;
  const auto found = args.find("payload");
  return found == args.end() ? Json(nullptr) : *found;
}

}  // namespace

std::expected<Json, std::string> run_shell_operation(const AppHandle& app, WindowBackend& window,
                                                     std::string_view operation, const Json& args) {
  AppRuntime& runtime = app.runtime();
  // Checked before any argument is read, so a page without the grant gets the refusal even when
  // its arguments are malformed as well.
  if (!runtime.config.permissions.allows(window.label(), operation)) {
    return std::unexpected(not_allowed_text(operation, window.label()));
  }

  if (operation == "event.listen") {
    auto event = event_name(args, "event", operation);
    if (!event) return std::unexpected(std::move(event.error()));
    return window.page_listeners().add(std::move(*event));
  }
  if (operation == "event.unlisten") {
    auto event = event_name(args, "event", operation);
    if (!event) return std::unexpected(std::move(event.error()));
    auto id = member(args, "id", operation);
    if (!id) return std::unexpected(std::move(id.error()));
    // In parsed JSON 7 passes, while -1, 7.0 and "7" are refused.
    if (!(*id)->is_number_unsigned()) {
      return std::unexpected(invalid_args("id", operation, "expected a listener id"));
    }
    window.page_listeners().remove(*event, (*id)->get<std::uint64_t>());
    return nullptr;
  }
  if (operation == "event.emit") {
    auto event = event_name(args, "event", operation);
    if (!event) return std::unexpected(std::move(event.error()));
    runtime.events.emit(*event, payload_of(args));
    return nullptr;
  }
  if (operation == "event.emit_to") {
    auto target = member(args, "target", operation);
    if (!target) return std::unexpected(std::move(target.error()));
    if (!(*target)->is_string()) {
      return std::unexpected(invalid_args("target", operation, "expected a window label"));
    }
    // The target is checked before the event, so empty args are reported as a missing `target`.
    // Any string passes as a target here; no window with that label is looked up first.
    auto event = event_name(args, "event", operation);
    if (!event) return std::unexpected(std::move(event.error()));
    runtime.events.emit_to((*target)->get<std::string>(), *event, payload_of(args));
    return nullptr;
  }
  if (operation == "window.close") {
    window.close();
    return nullptr;
  }
  if (operation == "window.minimize") {
    window.minimize();
    return nullptr;
  }
  // Two names for one action: the permission check above used the name the page sent, which keeps
  // their grants apart.
  if (operation == "window.toggle_maximize" || operation == "window.internal_toggle_maximize") {
    window.toggle_maximize();
    return nullptr;
  }
  if (operation == "window.start_dragging") {
    auto started = window.start_dragging();
    if (!started) return std::unexpected(std::move(started.error()));
    return nullptr;
  }
  if (operation == "window.set_fullscreen") {
    auto fullscreen = member(args, "fullscreen", operation);
    if (!fullscreen) return std::unexpected(std::move(fullscreen.error()));
    // Only true and false pass; 0, 1 and "true" are refused, not converted.
    if (!(*fullscreen)->is_boolean()) {
      return std::unexpected(invalid_args("fullscreen", operation, "expected a boolean"));
    }
    window.set_fullscreen((*fullscreen)->get<bool>());
    return nullptr;
  }
  if (operation == "window.is_fullscreen") return window.is_fullscreen();
  if (operation == "window.is_maximized") return window.is_maximized();
  // Granted but not offered: the build refuses such a permission set, so this is unreachable.
  return std::unexpected(not_allowed_text(operation, window.label()));
}

}  // namespace morvex::shell
