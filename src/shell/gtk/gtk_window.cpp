/*
 * Builds a top-level GTK window around a WebKit web view and carries traffic both ways between the
 * page and the host. A page message enters through on_script_message, is checked against the app's
 * origin, and goes to handle_page_message with a responder that answers through post_to_main; host
 * events go out through deliver as a script call. Window signals update the cached size, state and
 * pressed button, which the commands and notifications read. build must run before anything
 * touches the widgets, and on_destroy sets destroyed_, which posted tasks check before they use
 * the raw widget pointers.
 */
#include "gtk_window.h"

#include <gdk/gdkx.h>

#include "../bridge_script.h"
#include "../json.h"
#include "../page_bridge.h"
#include "../runtime.h"
#include "app_origin.h"
#include "automation.h"
#include "main_thread.h"

namespace morvex::shell::gtk {
namespace {

// The signal detail in build, script-message-with-reply-received::morvex, must spell this same
// name. GObject calls the handler only for a matching detail, so changing one alone would leave
// the page's calls without a handler.
constexpr const char* MESSAGE_CHANNEL = "morvex";

using ReplyPtr = GHandle<WebKitScriptMessageReply, webkit_script_message_reply_unref>;
using UserScriptPtr = GHandle<WebKitUserScript, webkit_user_script_unref>;

// Answers reach the page on the main thread, where its script context lives; the reply and the
// context are released there too.
Responder page_responder(WebKitScriptMessageReply* reply, JSCValue* message) {
  // References of its own on the reply and the context keep both alive after the signal handler
  // returns, so the host can answer later.
  return Responder([reply = ReplyPtr(webkit_script_message_reply_ref(reply)),
                    context = GObjectPtr<JSCContext>::retain(jsc_value_get_context(message))](
                       bool ok, std::string json) mutable {
    // The captures move on into the task, which is why the lambda is mutable. The envelope text is
    // built here, before the post, on whichever thread answers.
    post_to_main([reply = std::move(reply), context = std::move(context),
                  text = answer_envelope(ok, json)]() mutable {
      auto value = GObjectPtr<JSCValue>::adopt(jsc_value_new_string(context.get(), text.c_str()));
      webkit_script_message_reply_return_value(reply.get(), value.get());
      reply.reset();
      context.reset();
    });
  });
}

}  // namespace

// The shared_ptr exists before build because the signal handlers call shared_from_this, which
// throws when nothing owns the object. add_window comes before the load, so the window is
// registered by the time the page's first message arrives.
std::shared_ptr<GtkShellWindow> GtkShellWindow::open(const AppHandle& app,
                                                     const WindowConfig& config,
                                                     WebKitWebContext* context) {
  std::shared_ptr<GtkShellWindow> window(new GtkShellWindow(app, config.label));
  window->build(config, context);
  app.runtime().add_window(window);
  webkit_web_view_load_uri(window->web_view_, app_uri(config.start_path).c_str());
  gtk_widget_show_all(GTK_WIDGET(window->window_));
  gtk_window_present(window->window_);
  return window;
}

GtkShellWindow::GtkShellWindow(AppHandle app, std::string label)
    : app_(std::move(app)), label_(std::move(label)) {}

// Covers a window that goes away without on_destroy having run, for example when build throws. The
// handlers are cut first so that gtk_widget_destroy does not call on_destroy, whose
// shared_from_this would throw with no owner left.
GtkShellWindow::~GtkShellWindow() {
  // The content manager is an object apart from the widgets, and the web view holds a reference
  // too, so it may outlive this window. Its handler is therefore cut whether or not the widgets
  // are gone.
  if (content_manager_) g_signal_handlers_disconnect_by_data(content_manager_.get(), this);
  if (!destroyed_ && window_ != nullptr) {
    g_signal_handlers_disconnect_by_data(window_, this);
    g_signal_handlers_disconnect_by_data(web_view_, this);
    gtk_widget_destroy(GTK_WIDGET(window_));
  }
}

void GtkShellWindow::build(const WindowConfig& config, WebKitWebContext* context) {
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, config.title.c_str());
  gtk_window_set_default_size(window_, config.width, config.height);
  gtk_window_set_resizable(window_, config.resizable);
  gtk_window_set_decorated(window_, config.decorations);
  if (config.centered) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  // One minimum is enough to set the hint: 400 and 0 ask for a width of at least 400 and no least
  // height.
  if (config.min_width > 0 || config.min_height > 0) {
    GdkGeometry hints{};
    hints.min_width = config.min_width;
    hints.min_height = config.min_height;
    gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }

  content_manager_ = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  // The label goes in as JSON, so a quote or backslash in it cannot end the argument early. For a
  // label of main the text ends in ("main");
  const std::string bridge = std::string(BRIDGE_SCRIPT) + "(" + to_text(Json(label_)) + ");";
  // Injection at document start lets the bridge run before the page's own scripts; the top-frame
  // setting leaves embedded frames without it.
  UserScriptPtr script(webkit_user_script_new(bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                              WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
                                              nullptr));
  webkit_user_content_manager_add_script(content_manager_.get(), script.get());
  webkit_user_content_manager_register_script_message_handler_with_reply(content_manager_.get(),
                                                                         MESSAGE_CHANNEL, nullptr);
  g_signal_connect(content_manager_.get(), "script-message-with-reply-received::morvex",
                   G_CALLBACK(on_script_message), this);

  // WebKit accepts these properties only during construction, so the content manager is made first
  // and no setter could add them later. The new view's floating reference is taken over by the
  // overlay below, which leaves web_view_ a borrowed pointer.
  web_view_ = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content_manager_.get(),
      "is-controlled-by-automation", automation_enabled(), nullptr));

  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(web_view_));
  // A decorated window is resized by its frame and a fixed one not at all. In both cases
  // resize_handles_ stays null, and on_window_state tests for that.
  if (config.resizable && !config.decorations) {
    resize_handles_ = std::make_unique<ResizeHandles>(window_, GTK_OVERLAY(overlay));
  }
  gtk_container_add(GTK_CONTAINER(window_), overlay);

  // GLib keeps this as a bare pointer and takes no reference. The same pointer is the key by which
  // on_destroy and the destructor disconnect the handlers.
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_window_state), this);
  g_signal_connect(web_view_, "button-press-event", G_CALLBACK(on_button_press), this);
  g_signal_connect(web_view_, "button-release-event", G_CALLBACK(on_button_release), this);
  g_signal_connect(web_view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(web_view_, "load-changed", G_CALLBACK(on_load_changed), this);
}

// Copies its arguments and posts; everything that touches the view happens in the task. The weak
// pointer keeps a queued event from prolonging the window's life.
void GtkShellWindow::deliver(const std::string& event, const std::string& payload_json) {
  post_to_main([weak = weak_from_this(), event, payload_json] {
    const auto self = weak.lock();
    // Checked when the task runs, not when it was queued: in between, the window may have been
    // destroyed or a new document may have dropped its listeners.
    if (!self || self->destroyed_ || !self->page_listeners().wants(event)) return;
    // The event name is quoted as JSON, but payload_json goes in as it stands and so must already
    // be valid JSON. An event named ready with payload 1 becomes
    // window.__MORVEX_DISPATCH__("ready",1);
    const std::string script =
        "window.__MORVEX_DISPATCH__(" + to_text(Json(event)) + "," + payload_json + ");";
    webkit_web_view_evaluate_javascript(self->web_view_, script.c_str(),
                                        static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  });
}

void GtkShellWindow::close() {
  // Later, from the main loop: the page's request is still being answered, and the window may be
  // destroyed by it.
  post_to_main([weak = weak_from_this()] {
    const auto self = weak.lock();
    // gtk_window_close raises delete-event, so listeners can still prevent this close in
    // on_delete, as they can when the user closes the window.
    if (self && !self->destroyed_) gtk_window_close(self->window_);
  });
}

void GtkShellWindow::minimize() {
  gtk_window_iconify(window_);
}

// maximized_ follows the state GTK reports, not the last request, so a request the window manager
// ignores does not turn the next toggle the wrong way.
void GtkShellWindow::toggle_maximize() {
  if (maximized_) {
    gtk_window_unmaximize(window_);
  } else {
    gtk_window_maximize(window_);
  }
}

// The window manager needs the button, root position and time of the press that began the drag.
// The page's call carries none of them, so the press kept by on_button_press supplies them.
std::expected<void, std::string> GtkShellWindow::start_dragging() {
  if (!press_) return std::unexpected("no mouse button is held down in the window");
  gtk_window_begin_move_drag(window_, static_cast<gint>(press_->button),
                             static_cast<gint>(press_->x_root), static_cast<gint>(press_->y_root),
                             press_->time);
  // The window manager takes over the pointer for the move, so the release may not reach
  // on_button_release. Dropping the press here keeps a later call from starting a drag with stale
  // data.
  press_.reset();
  return {};
}

void GtkShellWindow::set_fullscreen(bool fullscreen) {
  if (fullscreen) {
    gtk_window_fullscreen(window_);
  } else {
    gtk_window_unfullscreen(window_);
  }
}

void GtkShellWindow::set_focus() {
  // A window manager that prevents focus stealing honours a request only with a current time
  // stamp; GDK_CURRENT_TIME would count as old.
  guint32 time = GDK_CURRENT_TIME;
  // The native window is null until the widget is realized, and under Wayland it is not an X11
  // window. The X server can be asked for its time in neither case, so GDK_CURRENT_TIME stays.
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window_));
  if (native != nullptr && GDK_IS_X11_WINDOW(native)) time = gdk_x11_get_server_time(native);
  gtk_window_present_with_time(window_, time);
}

// TRUE stops GTK's default handling, which would destroy the window; FALSE lets it go on, and
// on_destroy follows.
gboolean GtkShellWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* window = static_cast<GtkShellWindow*>(self);
  const WindowEvent event = dispatch_window_event(window->app_, window->shared_from_this(),
                                                  WindowEventKind::CloseRequested);
  return event.close_prevented() ? TRUE : FALSE;
}

void GtkShellWindow::on_destroy(GtkWidget*, gpointer self) {
  auto* window = static_cast<GtkShellWindow*>(self);
  // Held until the end: removing the window below may drop the registry's reference.
  const auto keep = window->shared_from_this();
  // Set before the dispatch below, so that tasks already queued by deliver or close leave the
  // widgets alone, and the destructor does not destroy them a second time.
  window->destroyed_ = true;
  g_signal_handlers_disconnect_by_data(window->content_manager_.get(), window);
  g_signal_handlers_disconnect_by_data(window->web_view_, window);
  g_signal_handlers_disconnect_by_data(window->window_, window);
  // Sent before remove_window, so the listeners run while the window is still registered.
  dispatch_window_event(window->app_, keep, WindowEventKind::Destroyed);
  AppRuntime& runtime = window->app_.runtime();
  runtime.remove_window(*window);
  window->window_ = nullptr;
  window->web_view_ = nullptr;
  // Ends the main loop with the last window: of two open windows, closing the first leaves one
  // registered and the loop runs on.
  if (!runtime.has_windows()) gtk_main_quit();
}

// A mere move raises configure-event too, so the size is compared with the last one: dragging an
// 800 by 600 window about reports nothing. FALSE lets GTK carry on with its own handling of the
// event.
gboolean GtkShellWindow::on_configure(GtkWidget*, GdkEventConfigure* event, gpointer self) {
  auto* window = static_cast<GtkShellWindow*>(self);
  const WindowSize size{event->width, event->height};
  if (size.width != window->size_.width || size.height != window->size_.height) {
    window->size_ = size;
    notify_resized(window->app_, window->shared_from_this(), size);
  }
  return FALSE;
}

gboolean GtkShellWindow::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self) {
  auto* window = static_cast<GtkShellWindow*>(self);
  const bool maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  const bool fullscreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  // Other state bits, such as focused or iconified, raise this event as well; without a change in
  // these two there is nothing to tell the page.
  if (maximized == window->maximized_ && fullscreen == window->fullscreen_) return FALSE;
  window->maximized_ = maximized;
  window->fullscreen_ = fullscreen;
  if (window->resize_handles_) window->resize_handles_->set_enabled(!maximized && !fullscreen);
  // The page follows the state through its resized notification, which may also come before
  // the new size does.
  notify_resized(window->app_, window->shared_from_this(), window->size_);
  return FALSE;
}

gboolean GtkShellWindow::on_button_press(GtkWidget*, GdkEventButton* event, gpointer self) {
  auto* window = static_cast<GtkShellWindow*>(self);
  // A double click adds an event of type GDK_2BUTTON_PRESS after its second plain press; only
  // plain presses are recorded.
  if (event->type == GDK_BUTTON_PRESS) {
    window->press_ = Press{event->button, event->x_root, event->y_root, event->time};
  }
  return FALSE;  // the page sees every press
}

// Releasing whichever button clears the record, so start_dragging fails from then until the next
// press.
gboolean GtkShellWindow::on_button_release(GtkWidget*, GdkEventButton*, gpointer self) {
  static_cast<GtkShellWindow*>(self)->press_.reset();
  return FALSE;
}

// TRUE means the decision was made here, FALSE leaves it to WebKit. A new window is refused
// whatever its address, a navigation passes only within the app's origin, and other decision types
// fall through to the default.
gboolean GtkShellWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                          WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (uri == nullptr || !is_app_uri(uri)) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

// Waits for the commit, not the start of the load: until then the old document is still in place
// and still listening.
void GtkShellWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  // The new document has none of the old one's subscriptions.
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<GtkShellWindow*>(self)->page_listeners().clear();
}

// TRUE tells WebKit the reply is taken care of, perhaps later, through the reference held by the
// responder. The catch keeps exceptions from unwinding through GLib's C frames.
gboolean GtkShellWindow::on_script_message(WebKitUserContentManager*, JSCValue* message,
                                           WebKitScriptMessageReply* reply, gpointer self) {
  try {
    static_cast<GtkShellWindow*>(self)->handle_script_message(message, reply);
  } catch (...) {
    // The responder has rejected the call while unwinding.
  }
  return TRUE;
}

// The responder is made first, so that both refusals, and an exception on the way, have something
// to answer the page with.
void GtkShellWindow::handle_script_message(JSCValue* message, WebKitScriptMessageReply* reply) {
  Responder responder = page_responder(reply, message);
  // Only the app's own page may reach the host.
  const char* uri = webkit_web_view_get_uri(web_view_);
  if (uri == nullptr || !is_app_uri(uri)) {
    std::move(responder).reject("the host answers only the app's own page");
    return;
  }
  if (!jsc_value_is_string(message)) {
    std::move(responder).reject("the bridge message is not text");
    return;
  }
  // The conversion allocates a new string, which GCharPtr frees at the end of this function;
  // text.get() is valid no longer than that.
  const GCharPtr text(jsc_value_to_string(message));
  handle_page_message(app_, shared_from_this(), text.get(), std::move(responder));
}

}  // namespace morvex::shell::gtk
