// What every platform's window does alike around its native window and web view: the page's
// session (bridge script, documents, messages, answers and events), the resized notification, the
// close guard and the destroy sequence. A backend derives from it and adds only the native steps.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "shell/app_handle.h"
#include "shell/detail/responder.h"
#include "shell/detail/window_backend.h"

namespace morvex::shell {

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

class WindowCore : public WindowBackend, public std::enable_shared_from_this<WindowCore> {
 public:
  const std::string& label() const final { return label_; }
  // Any thread. Runs later on the main thread, and reaches the page only while the window lives
  // and its page listens to the event.
  void deliver(const std::string& event, const std::string& payload_json) final;

  const AppHandle& app() const { return app_; }
  bool destroyed() const { return destroyed_; }

 protected:
  WindowCore(AppHandle app, std::string label);

  // The window as the backend's own type, held weakly by callbacks that may outlive it.
  template <class Backend>
  std::weak_ptr<Backend> weak_as() {
    return std::static_pointer_cast<Backend>(shared_from_this());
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
};

}  // namespace morvex::shell
