#include "shell/gtk/window.h"

#include <gdk/gdkx.h>

#include "shell/detail/runtime.h"
#include "shell/gtk/app_origin.h"
#include "shell/gtk/automation.h"
#include "shell/gtk/main_thread.h"
#include "shell/json.h"

namespace morvex::shell::gtk {
namespace {

// Must match the detail after the double colon in the signal name that build connects to;
// otherwise messages would arrive on a channel nobody handles.
constexpr const char* MESSAGE_CHANNEL = "morvex";

using ReplyPtr = base::Owned<WebKitScriptMessageReply, webkit_script_message_reply_unref>;
using UserScriptPtr = base::Owned<WebKitUserScript, webkit_user_script_unref>;

}  // namespace

std::shared_ptr<WebKitWindow> WebKitWindow::open(const AppHandle& app, const WindowConfig& config,
                                                 WebKitWebContext* context) {
  std::shared_ptr<WebKitWindow> window(new WebKitWindow(app, config));
  window->build(config, context);
  detail::runtime_of(app).add_window(window);
  window->load_start_page();
  gtk_widget_show_all(GTK_WIDGET(window->window_));
  gtk_window_present(window->window_);
  window->focus_page();
  return window;
}

WebKitWindow::WebKitWindow(AppHandle app, const WindowConfig& config)
    : WindowCore(std::move(app), config.label), start_path_(config.start_path) {}

WebKitWindow::~WebKitWindow() {
  if (content_manager_) g_signal_handlers_disconnect_by_data(content_manager_.get(), this);
  if (!destroyed() && window_ != nullptr) {
    g_signal_handlers_disconnect_by_data(window_, this);
    g_signal_handlers_disconnect_by_data(web_view_, this);
    gtk_widget_destroy(GTK_WIDGET(window_));
  }
}

void WebKitWindow::build(const WindowConfig& config, WebKitWebContext* context) {
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, config.title.c_str());
  gtk_window_set_default_size(window_, config.width, config.height);
  gtk_window_set_resizable(window_, config.resizable);
  gtk_window_set_decorated(window_, config.decorations);
  if (config.centered) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  if (config.min_width > 0 || config.min_height > 0) {
    GdkGeometry hints{};
    hints.min_width = config.min_width;
    hints.min_height = config.min_height;
    gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }

  content_manager_ = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  // Top frame only: a frame inside the page gets no bridge, and the native side answers only the
  // top-level document.
  UserScriptPtr script(
      webkit_user_script_new(bridge_script().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
  webkit_user_content_manager_add_script(content_manager_.get(), script.get());
  webkit_user_content_manager_register_script_message_handler_with_reply(content_manager_.get(),
                                                                         MESSAGE_CHANNEL, nullptr);
  g_signal_connect(content_manager_.get(), "script-message-with-reply-received::morvex",
                   G_CALLBACK(on_script_message), this);

  // The app's page is one small document, and little of it ever moves: the web process paints it
  // in less time than it takes to set up GL for compositing it. With compositing the first paint
  // waits for that set-up, and on a machine without a GPU every frame goes through software GL.
  // Developer tools would let the page be inspected and reloaded; only the test flavour has them.
  // Both are given at construction, before the view asks for its web process.
  auto settings = GObjectPtr<WebKitSettings>::adopt(webkit_settings_new_with_settings(
      "hardware-acceleration-policy", WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER,
      "enable-developer-extras", automation_enabled() ? TRUE : FALSE, nullptr));
  web_view_ = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content_manager_.get(),
      "settings", settings.get(), "is-controlled-by-automation", automation_enabled(), nullptr));

  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(web_view_));
  if (config.resizable && !config.decorations) {
    resize_handles_ = std::make_unique<ResizeHandles>(window_, GTK_OVERLAY(overlay));
  }
  gtk_container_add(GTK_CONTAINER(window_), overlay);

  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_window_state), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(on_focus_in), this);
  g_signal_connect(web_view_, "button-press-event", G_CALLBACK(on_button_press), this);
  g_signal_connect(web_view_, "button-release-event", G_CALLBACK(on_button_release), this);
  g_signal_connect(web_view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(web_view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(web_view_, "context-menu", G_CALLBACK(on_context_menu), this);
  g_signal_connect(web_view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated),
                   this);
}

void WebKitWindow::load_start_page() {
  webkit_web_view_load_uri(web_view_, app_uri(start_path_).c_str());
}

void WebKitWindow::focus_page() {
  gtk_widget_grab_focus(GTK_WIDGET(web_view_));
}

void WebKitWindow::post_event(const std::string& event, const std::string& payload_json) {
  const std::string script =
      "window.__MORVEX_DISPATCH__(" + to_text(Json(event)) + "," + payload_json + ");";
  webkit_web_view_evaluate_javascript(web_view_, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

void WebKitWindow::close() {
  // Later, from the main loop: the page's request is still being answered, and the window may be
  // destroyed by it.
  post_to_main([weak = weak_as<WebKitWindow>()] {
    const auto self = weak.lock();
    if (self && !self->destroyed()) gtk_window_close(self->window_);
  });
}

void WebKitWindow::minimize() {
  gtk_window_iconify(window_);
}

void WebKitWindow::toggle_maximize() {
  if (shown().maximized) {
    gtk_window_unmaximize(window_);
  } else {
    gtk_window_maximize(window_);
  }
}

std::expected<void, std::string> WebKitWindow::start_dragging() {
  if (!press_) return std::unexpected("no mouse button is held down in the window");
  gtk_window_begin_move_drag(window_, static_cast<gint>(press_->button),
                             static_cast<gint>(press_->x_root), static_cast<gint>(press_->y_root),
                             press_->time);
  press_.reset();
  return {};
}

void WebKitWindow::set_fullscreen(bool fullscreen) {
  if (fullscreen) {
    gtk_window_fullscreen(window_);
  } else {
    gtk_window_unfullscreen(window_);
  }
}

void WebKitWindow::set_focus() {
  // A window manager that prevents focus stealing honours a request only with a current time
  // stamp; GDK_CURRENT_TIME would count as old.
  guint32 time = GDK_CURRENT_TIME;
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window_));
  if (native != nullptr && GDK_IS_X11_WINDOW(native)) time = gdk_x11_get_server_time(native);
  // A minimized window comes back before it comes to the front.
  gtk_window_deiconify(window_);
  gtk_window_present_with_time(window_, time);
}

gboolean WebKitWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  return static_cast<WebKitWindow*>(self)->close_allowed() ? FALSE : TRUE;
}

void WebKitWindow::on_destroy(GtkWidget*, gpointer self) {
  auto* window = static_cast<WebKitWindow*>(self);
  g_signal_handlers_disconnect_by_data(window->content_manager_.get(), window);
  g_signal_handlers_disconnect_by_data(window->web_view_, window);
  g_signal_handlers_disconnect_by_data(window->window_, window);
  window->window_ = nullptr;
  window->web_view_ = nullptr;
  if (window->finish_destroy()) gtk_main_quit();
}

gboolean WebKitWindow::on_configure(GtkWidget*, GdkEventConfigure* event, gpointer self) {
  auto* window = static_cast<WebKitWindow*>(self);
  detail::Shown now = window->shown();
  now.size = detail::WindowSize{event->width, event->height};
  window->report_shown(now);
  return FALSE;
}

gboolean WebKitWindow::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self) {
  auto* window = static_cast<WebKitWindow*>(self);
  detail::Shown now = window->shown();
  now.maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  now.fullscreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  if (window->resize_handles_) {
    window->resize_handles_->set_enabled(!now.maximized && !now.fullscreen);
  }
  // The state may change before the new size comes.
  window->report_shown(now);
  return FALSE;
}

gboolean WebKitWindow::on_focus_in(GtkWidget*, GdkEventFocus*, gpointer self) {
  // Keys typed into an activated window belong to the page.
  static_cast<WebKitWindow*>(self)->focus_page();
  return FALSE;
}

gboolean WebKitWindow::on_button_press(GtkWidget*, GdkEventButton* event, gpointer self) {
  auto* window = static_cast<WebKitWindow*>(self);
  if (event->type == GDK_BUTTON_PRESS) {
    window->press_ = Press{event->button, event->x_root, event->y_root, event->time};
  }
  return FALSE;  // the page sees every press
}

gboolean WebKitWindow::on_button_release(GtkWidget*, GdkEventButton*, gpointer self) {
  static_cast<WebKitWindow*>(self)->press_.reset();
  return FALSE;
}

gboolean WebKitWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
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

void WebKitWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<WebKitWindow*>(self)->begin_document();
}

gboolean WebKitWindow::on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                       WebKitHitTestResult*, gpointer) {
  // The default menu offers Reload, which would lose the page's state in the middle of an
  // installation, and Back and Forward.
  return TRUE;
}

void WebKitWindow::on_web_process_terminated(WebKitWebView*,
                                             WebKitWebProcessTerminationReason reason,
                                             gpointer self) {
  // The page's process crashed or was ended for its memory: the view is blank until it loads
  // again. The program's state, a running installation included, lives on in this process.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  static_cast<WebKitWindow*>(self)->load_start_page();
}

gboolean WebKitWindow::on_script_message(WebKitUserContentManager*, JSCValue* message,
                                         WebKitScriptMessageReply* reply, gpointer self) {
  try {
    static_cast<WebKitWindow*>(self)->handle_script_message(message, reply);
  } catch (...) {
    // The responder has rejected the call while unwinding.
  }
  return TRUE;
}

void WebKitWindow::handle_script_message(JSCValue* message, WebKitScriptMessageReply* reply) {
  // The reply's value is made in the message's own script context.
  Responder responder =
      page_responder([reply = ReplyPtr(webkit_script_message_reply_ref(reply)),
                      context = GObjectPtr<JSCContext>::retain(jsc_value_get_context(message))](
                         const std::string& envelope) {
        auto value =
            GObjectPtr<JSCValue>::adopt(jsc_value_new_string(context.get(), envelope.c_str()));
        webkit_script_message_reply_return_value(reply.get(), value.get());
      });
  if (!jsc_value_is_string(message)) {
    std::move(responder).reject("the bridge message is not text");
    return;
  }
  const char* uri = webkit_web_view_get_uri(web_view_);
  const GCharPtr text(jsc_value_to_string(message));
  receive_page_message(uri != nullptr && is_app_uri(uri), text.get(), std::move(responder));
}

}  // namespace morvex::shell::gtk
