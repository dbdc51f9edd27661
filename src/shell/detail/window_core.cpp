/*
 * Carries traffic between a window's page and the app, and turns native window changes into window
 * events. Page messages go in through receive_page_message with a responder; answers and events
 * come back as tasks posted to the main thread, which check again on arrival whether their window
 * still lives. The weak and shared pointers taken here need the window to be owned by a shared_ptr
 * already, so none of this works from a constructor.
 */
#include "shell/detail/window_core.h"

#include "shell/detail/bridge_script.h"
#include "shell/detail/page_bridge.h"
#include "shell/detail/runtime.h"
#include "shell/json.h"

namespace morvex::shell::detail {
namespace {

constexpr std::string_view kForeignOriginText = "the host answers only the app's own page";

}  // namespace

WindowCore::WindowCore(AppHandle app, std::string label)
    : app_(std::move(app)), label_(std::move(label)) {}

void WindowCore::deliver(const std::string& event, const std::string& payload_json) {
  runtime_of(app_).post_to_main([weak = weak_from_this(), event, payload_json] {
    const auto self = weak.lock();
    // The lock alone is not enough: a backend may still own the object after its native window has
    // gone. Listeners are checked here, not when posting, because they belong to the main thread.
    if (!self || self->destroyed_ || !self->page_listeners().wants(event)) return;
    self->post_event(event, payload_json);
  });
}

std::string WindowCore::bridge_script() const {
  // JSON text quotes and escapes the label, so a label main ends the script with ("main");
  return std::string(kBridgeScript) + "(" + to_text(Json(label_)) + ");";
}

void WindowCore::begin_document() {
  page_listeners().clear();
  ++document_;
}

Responder WindowCore::page_responder(AnswerSender send) {
  // The document number is copied when the call is made. If document 3 calls and document 4 has
  // loaded before the answer arrives, 3 == 4 fails and the answer is dropped.
  return Responder([app = app_, weak = weak_from_this(), document = document_,
                    send = std::move(send)](bool ok, std::string json) mutable {
    // Answers come from any thread; they reach the page on the main thread, where the sender is
    // released too.
    runtime_of(app).post_to_main([weak = std::move(weak), document, send = std::move(send),
                                  envelope = answer_envelope(ok, json)]() mutable {
      const auto self = weak.lock();
      if (self && !self->destroyed_ && self->document_ == document) send(envelope);
    });
  });
}

void WindowCore::receive_page_message(bool from_app_origin, std::string_view message,
                                      Responder responder) {
  if (!from_app_origin) {
    std::move(responder).reject(std::string(kForeignOriginText));
    return;
  }
  handle_page_message(app_, shared_from_this(), message, std::move(responder));
}

void WindowCore::report_shown(const Shown& now) {
  if (now == shown_) return;
  // Stored before notifying, so handlers that read shown() see the new shape.
  shown_ = now;
  // The page follows maximize and full screen through the same notification as a new size.
  notify_resized(app_, shared_from_this(), now.size);
}

bool WindowCore::close_allowed() {
  return !dispatch_window_event(app_, shared_from_this(), WindowEventKind::CloseRequested)
              .close_prevented();
}

bool WindowCore::finish_destroy() {
  // Held until the end: leaving the app may drop the last other reference.
  const auto keep = shared_from_this();
  // Set before the handlers run, so deliveries and answers still queued are dropped.
  destroyed_ = true;
  dispatch_window_event(app_, keep, WindowEventKind::Destroyed);
  AppRuntime& runtime = runtime_of(app_);
  runtime.remove_window(*this);
  // Asked after the removal, so this window no longer counts.
  return !runtime.has_windows();
}

WindowEvent dispatch_window_event(const AppHandle& app, const std::shared_ptr<WindowCore>& window,
                                  WindowEventKind kind) {
  // One event passes through all handlers, so a later one sees what earlier ones changed.
  WindowEvent event(kind);
  const WindowHandle handle(app, window);
  for (const auto& handler : runtime_of(app).window_handlers) {
    try {
      handler(handle, event);
    } catch (...) {
      // Handlers run inside toolkit callbacks, which no exception may cross.
    }
  }
  return event;
}

void notify_resized(const AppHandle& app, const std::shared_ptr<WindowCore>& window,
                    WindowSize size) {
  runtime_of(app).events().emit_to(window->label(), kResizedEvent,
                                   Json{{"width", size.width}, {"height", size.height}});
  dispatch_window_event(app, window, WindowEventKind::Resized);
}

}  // namespace morvex::shell::detail
