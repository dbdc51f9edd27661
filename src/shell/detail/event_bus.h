// Named events with a JSON payload, broadcast to every page and every native listener.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "shell/event.h"
#include "shell/json.h"

namespace morvex::shell::detail {

// A page that can receive events: a window's web view.
class EventTarget {
 public:
  virtual ~EventTarget() = default;
  virtual const std::string& label() const = 0;
  // Called from any thread. Queues the event for the page and returns at once.
  virtual void deliver(const std::string& event, const std::string& payload_json) = 0;
};

// Letters, digits, '-', '/', ':' and '_': names travel into page script, so they stay plain.
bool is_valid_event_name(std::string_view name);

class EventBus {
 public:
  ListenerId listen(std::string event, NativeListener listener);
  void unlisten(ListenerId id);
  void add_target(std::weak_ptr<EventTarget> target);

  // Never blocks on a page and never fails: a listener that throws loses only its own delivery.
  void emit(std::string_view event, const Json& payload);
  // Only to the pages of the windows with this label.
  void emit_to(std::string_view label, std::string_view event, const Json& payload);

 private:
  struct Listener {
    ListenerId id;
    std::string event;
    std::shared_ptr<const NativeListener> call;
  };

  std::vector<std::shared_ptr<EventTarget>> live_targets();

  std::mutex mutex_;
  ListenerId next_id_ = 1;
  std::vector<Listener> listeners_;
  std::vector<std::weak_ptr<EventTarget>> targets_;
};

}  // namespace morvex::shell::detail
