// A window of the shell as its insides drive it: one native window with its web view. It does
// what every platform's window does alike: the page's session (bridge script, documents, messages,
// answers and events), the resized notification, the close guard and the destroy sequence. Each
// backend's window derives from it and adds only the native steps.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "shell/app_handle.h"
#include "shell/detail/event_bus.h"
#include "shell/detail/page_listeners.h"
#include "shell/responder.h"
#include "shell/window_handle.h"

namespace morvex::shell::detail {

struct WindowSize {
  int width = 0;
  int height = 0;
};

// What the page sees of its window's shape.
struct Shown {
  WindowSize size;
  bool maximized = false;
  bool fullscreen = false;
  bool operator==(const Shown& other) const {
    return size.width == other.size.width && size.height == other.size.height &&
           maximized == other.maximized && fullscreen == other.fullscreen;
  }
};

// Every member but deliver() runs on the main thread.
class WindowCore : public EventTarget, public std::enable_shared_from_this<WindowCore> {
 public:
  const std::string& label() const final { return label_; }
  // Any thread. Runs later on the main thread, and reaches the page only while the window lives
  // and its page listens to the event.
  void deliver(const std::string& event, const std::string& payload_json) final;

  const AppHandle& app() const { return app_; }
  bool destroyed() const { return destroyed_; }
  PageListeners& page_listeners() { return page_listeners_; }

  // The native steps the page's shell operations ask for, which each backend's window implements.

  // A close request: it passes the window-event handlers, which may keep the window open.
  virtual void close() = 0;
  virtual void minimize() = 0;
  virtual void toggle_maximize() = 0;
  // Moves the window with the mouse, from the button press the page has just seen.
  virtual std::expected<void, std::string> start_dragging() = 0;
  virtual void set_fullscreen(bool fullscreen) = 0;
  virtual bool is_fullscreen() const = 0;
  virtual bool is_maximized() const = 0;
  // Keyboard focus and to the front.
  virtual void set_focus() = 0;

 protected:
  WindowCore(AppHandle app, std::string label);

  // The window as the backend's own type, held weakly by callbacks that may outlive it.
  template <class NativeWindow>
  std::weak_ptr<NativeWindow> weak_as() {
    return std::static_pointer_cast<NativeWindow>(shared_from_this());
  }

  // Native step: hands one event the page listens to over to the page. Main thread.
  virtual void post_event(const std::string& event, const std::string& payload_json) = 0;

  // bridge.js called with the window's label, for the web view to run in every new document.
  std::string bridge_script() const;

  // A new document has started loading: it has none of the old one's subscriptions, and no
  // answer meant for the old one reaches it.
  void begin_document();

  // Sends an answer envelope to the page. Runs on the main thread, and only while the window and
  // the document that made the call still exist.
  using AnswerSender = std::move_only_function<void(const std::string& envelope)>;
  // The responder for a call the current document has made.
  Responder page_responder(AnswerSender send);

  // One message from the page. Only the app's own page may reach the native side: a message from
  // any other origin is rejected.
  void receive_page_message(bool from_app_origin, std::string_view message, Responder responder);

  // The native window's shape after a change; the page hears of it only when what it sees
  // changed.
  void report_shown(const Shown& now);
  const Shown& shown() const { return shown_; }

  // Asks the close guard and the other window-event handlers. True when the window may close.
  bool close_allowed();

  // The native window is gone: the window leaves the app. True when it was the app's last
  // window, so the backend ends its event loop.
  [[nodiscard]] bool finish_destroy();

 private:
  AppHandle app_;
  std::string label_;
  // Counts the documents the web view has loaded.
  std::uint64_t document_ = 0;
  Shown shown_;
  bool destroyed_ = false;
  PageListeners page_listeners_;
};

// The event handlers of the app, in the order they were registered; a handler that throws is
// skipped. Returns the event as the handlers left it.
WindowEvent dispatch_window_event(const AppHandle& app, const std::shared_ptr<WindowCore>& window,
                                  WindowEventKind kind);

// The page's own resized notification and the Resized window event.
inline constexpr std::string_view kResizedEvent = "shell:resized";
void notify_resized(const AppHandle& app, const std::shared_ptr<WindowCore>& window,
                    WindowSize size);

}  // namespace morvex::shell::detail
