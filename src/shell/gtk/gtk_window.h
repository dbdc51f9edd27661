// A top-level GTK window holding the app's web view.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "../app_handle.h"
#include "../config.h"
#include "../window.h"
#include "gobject_ptr.h"
#include "resize_handles.h"

namespace morvex::shell::gtk {

// An app window that has to be owned by a shared_ptr, because its handlers and posted tasks rely
// on shared_from_this and weak_from_this. The widgets belong to GTK, which may destroy them while
// this object lives on.
class GtkShellWindow final : public WindowBackend,
                             public std::enable_shared_from_this<GtkShellWindow> {
 public:
  // Creates the window and its web view, loads the start page and shows it.
  static std::shared_ptr<GtkShellWindow> open(const AppHandle& app, const WindowConfig& config,
                                              WebKitWebContext* context);
  ~GtkShellWindow() override;

  const std::string& label() const override { return label_; }
  void deliver(const std::string& event, const std::string& payload_json) override;

  void close() override;
  void minimize() override;
  void toggle_maximize() override;
  std::expected<void, std::string> start_dragging() override;
  void set_fullscreen(bool fullscreen) override;
  bool is_fullscreen() const override { return fullscreen_; }
  bool is_maximized() const override { return maximized_; }
  void set_focus() override;

  // Borrowed, and null once the window has been destroyed.
  WebKitWebView* web_view() const { return web_view_; }

 private:
  // What the window manager needs to take over a drag. The position is in root-window coordinates,
  // not relative to the window.
  struct Press {
    guint button;
    double x_root;
    double y_root;
    guint32 time;
  };

  GtkShellWindow(AppHandle app, std::string label);
  void build(const WindowConfig& config, WebKitWebContext* context);

  // The handlers are static because GLib calls them as plain functions; self is the pointer given
  // when they were connected.
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer self);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self);
  static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean on_button_release(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* message,
                                    WebKitScriptMessageReply* reply, gpointer self);

  void handle_script_message(JSCValue* message, WebKitScriptMessageReply* reply);

  AppHandle app_;
  std::string label_;
  // Both widget pointers are borrowed: GTK owns the top-level window, and the window holds the
  // view through its overlay. on_destroy sets them to null.
  GtkWindow* window_ = nullptr;
  WebKitWebView* web_view_ = nullptr;
  // Owned, unlike the widgets, so its handler can be disconnected even after the view is gone.
  GObjectPtr<WebKitUserContentManager> content_manager_;
  // Null unless the window is resizable and undecorated.
  std::unique_ptr<ResizeHandles> resize_handles_;
  // Holds a value from a button press until a release or the start of a drag.
  std::optional<Press> press_;
  // The size and the two flags below are what GTK last reported, not what was asked for.
  WindowSize size_;
  bool maximized_ = false;
  bool fullscreen_ = false;
  // Goes from false to true once, in on_destroy, and is not reset.
  bool destroyed_ = false;
};

}  // namespace morvex::shell::gtk
