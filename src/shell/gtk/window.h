// A top-level GTK window holding the app's web view.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "shell/app_handle.h"
#include "shell/detail/window_core.h"
#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/resize_handles.h"
#include "shell/shell_config.h"

namespace morvex::shell::gtk {

class WebKitWindow final : public detail::WindowCore {
 public:
  // Creates the window and its web view, loads the start page and shows it.
  static std::shared_ptr<WebKitWindow> open(const AppHandle& app, const WindowConfig& config,
                                            WebKitWebContext* context);
  ~WebKitWindow() override;

  void close() override;
  void minimize() override;
  void toggle_maximize() override;
  std::expected<void, std::string> start_dragging() override;
  void set_fullscreen(bool fullscreen) override;
  // Going fullscreen or maximizing is a request to the window manager, and GTK reports the outcome
  // later in a window-state event. An answer read right after set_fullscreen() may therefore
  // differ from what was asked for.
  bool is_fullscreen() const override { return shown().fullscreen; }
  bool is_maximized() const override { return shown().maximized; }
  void set_focus() override;

  WebKitWebView* web_view() const { return web_view_; }

 private:
  // The values gtk_window_begin_move_drag() asks for: button, pointer position in root coordinates
  // and event time.
  struct Press {
    guint button;
    double x_root;
    double y_root;
    guint32 time;
  };

  WebKitWindow(AppHandle app, const WindowConfig& config);
  void build(const WindowConfig& config, WebKitWebContext* context);
  void load_start_page();
  void focus_page();
  void post_event(const std::string& event, const std::string& payload_json) override;

  // Returning TRUE from a delete event keeps GTK from destroying the window; FALSE lets it go
  // ahead.
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer self);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self);
  static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean on_button_release(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                  WebKitHitTestResult*, gpointer);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                        gpointer self);
  static gboolean on_focus_in(GtkWidget*, GdkEventFocus*, gpointer self);
  // A reply that is to be answered after this returns needs its own reference, with TRUE returned
  // to claim the message.
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* message,
                                    WebKitScriptMessageReply* reply, gpointer self);

  void handle_script_message(JSCValue* message, WebKitScriptMessageReply* reply);

  std::string start_path_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* web_view_ = nullptr;
  GObjectPtr<WebKitUserContentManager> content_manager_;
  std::unique_ptr<ResizeHandles> resize_handles_;
  // Empty when no press is held, so test it before reading the values.
  std::optional<Press> press_;
};

}  // namespace morvex::shell::gtk
