#include "shell/gtk/resize_handles.h"

#include "shell/gtk/gobject_ptr.h"

namespace morvex::shell::gtk {
namespace {

constexpr int kEdgePx = 5;
constexpr int kCornerPx = 12;

struct HandleShape {
  GdkWindowEdge edge;
  GtkAlign halign;
  GtkAlign valign;
  const char* cursor;
};

// Corners last: overlay children stack in the order added, and corners win where they overlap.
constexpr std::array<HandleShape, 8> kHandles = {{
    {GDK_WINDOW_EDGE_NORTH, GTK_ALIGN_FILL, GTK_ALIGN_START, "n-resize"},
    {GDK_WINDOW_EDGE_SOUTH, GTK_ALIGN_FILL, GTK_ALIGN_END, "s-resize"},
    {GDK_WINDOW_EDGE_WEST, GTK_ALIGN_START, GTK_ALIGN_FILL, "w-resize"},
    {GDK_WINDOW_EDGE_EAST, GTK_ALIGN_END, GTK_ALIGN_FILL, "e-resize"},
    {GDK_WINDOW_EDGE_NORTH_WEST, GTK_ALIGN_START, GTK_ALIGN_START, "nw-resize"},
    {GDK_WINDOW_EDGE_NORTH_EAST, GTK_ALIGN_END, GTK_ALIGN_START, "ne-resize"},
    {GDK_WINDOW_EDGE_SOUTH_WEST, GTK_ALIGN_START, GTK_ALIGN_END, "sw-resize"},
    {GDK_WINDOW_EDGE_SOUTH_EAST, GTK_ALIGN_END, GTK_ALIGN_END, "se-resize"},
}};

gboolean on_press(GtkWidget* handle, GdkEventButton* event, gpointer data) {
  if (event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_PRIMARY) return FALSE;
  const auto edge = static_cast<GdkWindowEdge>(
      GPOINTER_TO_INT(g_object_get_data(G_OBJECT(handle), "morvex-edge")));
  gtk_window_begin_resize_drag(static_cast<GtkWindow*>(data), edge,
                               static_cast<gint>(event->button), static_cast<gint>(event->x_root),
                               static_cast<gint>(event->y_root), event->time);
  return TRUE;
}

// An input-only event box has a private input window of its own, and the pointer's entering
// reports that window: the cursor goes on it there, the first time, rather than when the window is
// built, so that the cursor theme is not read on the way to the first paint.
gboolean on_enter(GtkWidget* handle, GdkEventCrossing* event, gpointer cursor_name) {
  if (g_object_get_data(G_OBJECT(handle), "morvex-cursor-set") != nullptr) return FALSE;
  auto cursor = GObjectPtr<GdkCursor>::adopt(gdk_cursor_new_from_name(
      gtk_widget_get_display(handle), static_cast<const char*>(cursor_name)));
  gdk_window_set_cursor(event->window, cursor.get());
  g_object_set_data(G_OBJECT(handle), "morvex-cursor-set", GINT_TO_POINTER(1));
  return FALSE;
}

}  // namespace

ResizeHandles::ResizeHandles(GtkWindow* window, GtkOverlay* overlay) {
  for (std::size_t i = 0; i < kHandles.size(); ++i) {
    const HandleShape& shape = kHandles[i];
    GtkWidget* handle = gtk_event_box_new();
    gtk_event_box_set_visible_window(GTK_EVENT_BOX(handle), FALSE);
    gtk_widget_set_halign(handle, shape.halign);
    gtk_widget_set_valign(handle, shape.valign);
    const bool corner = i >= 4;
    const int across = corner ? kCornerPx : kEdgePx;
    gtk_widget_set_size_request(handle, shape.halign == GTK_ALIGN_FILL ? -1 : across,
                                shape.valign == GTK_ALIGN_FILL ? -1 : across);
    g_object_set_data(G_OBJECT(handle), "morvex-edge", GINT_TO_POINTER(shape.edge));
    gtk_widget_add_events(handle, GDK_BUTTON_PRESS_MASK | GDK_ENTER_NOTIFY_MASK);
    g_signal_connect(handle, "button-press-event", G_CALLBACK(on_press), window);
    g_signal_connect(handle, "enter-notify-event", G_CALLBACK(on_enter),
                     const_cast<char*>(shape.cursor));
    gtk_overlay_add_overlay(overlay, handle);
    handles_[i] = handle;
  }
}

void ResizeHandles::set_enabled(bool enabled) {
  for (GtkWidget* handle : handles_)
    gtk_widget_set_visible(handle, enabled);
}

}  // namespace morvex::shell::gtk
