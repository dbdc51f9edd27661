#include "shell/detail/event_bus.h"

#include <algorithm>

namespace morvex::shell::detail {

// An empty name is refused, and so is any byte outside ASCII.
bool is_valid_event_name(std::string_view name) {
  return !name.empty() && std::ranges::all_of(name, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '/' || c == ':' || c == '_';
  });
}

ListenerId EventBus::listen(std::string event, NativeListener listener) {
  std::lock_guard lock(mutex_);
  // Ids count up from 1 and are not reused, so a stale id removes nothing in unlisten().
  const ListenerId id = next_id_++;
  listeners_.push_back(
      {id, std::move(event), std::make_shared<const NativeListener>(std::move(listener))});
  return id;
}

void EventBus::unlisten(ListenerId id) {
  std::lock_guard lock(mutex_);
  std::erase_if(listeners_, [id](const Listener& listener) { return listener.id == id; });
}

void EventBus::add_target(std::weak_ptr<EventTarget> target) {
  std::lock_guard lock(mutex_);
  targets_.push_back(std::move(target));
}

std::vector<std::shared_ptr<EventTarget>> EventBus::live_targets() {
  std::vector<std::shared_ptr<EventTarget>> live;
  std::lock_guard lock(mutex_);
  std::erase_if(targets_, [](const auto& target) { return target.expired(); });
  for (const auto& target : targets_) {
    // A page can go away between the clean-up and this lock, so the result is tested again.
    if (auto locked = target.lock()) live.push_back(std::move(locked));
  }
  return live;
}

void EventBus::emit(std::string_view event, const Json& payload) {
  const std::string name(event);
  const std::string payload_json = to_text(payload);
  for (const auto& target : live_targets())
    target->deliver(name, payload_json);

  // Sharing ownership keeps a listener alive during its call even if it is removed meanwhile; it
  // can therefore still run once after unlisten().
  std::vector<std::shared_ptr<const NativeListener>> matching;
  {
    std::lock_guard lock(mutex_);
    for (const auto& listener : listeners_) {
      if (listener.event == event) matching.push_back(listener.call);
    }
  }
  const Event delivered{name, payload};
  for (const auto& call : matching) {
    try {
      (*call)(delivered);
    } catch (...) {
      // One listener's fault must not keep the event from the others or reach the emitter.
    }
  }
}

void EventBus::emit_to(std::string_view label, std::string_view event, const Json& payload) {
  const std::string name(event);
  const std::string payload_json = to_text(payload);
  for (const auto& target : live_targets()) {
    // Windows sharing the label each receive the event; native listeners do not.
    if (target->label() == label) target->deliver(name, payload_json);
  }
}

}  // namespace morvex::shell::detail
