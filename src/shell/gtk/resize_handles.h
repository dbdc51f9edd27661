// Edges and corners that resize an undecorated window; GTK gives such a window none of its own.
#pragma once

#include <gtk/gtk.h>

#include <array>

namespace morvex::shell::gtk {

class ResizeHandles {
 public:
  // Adds eight input-only handles above the overlay's main child.
  ResizeHandles(GtkWindow* window, GtkOverlay* overlay);
  // Off while the window is maximized or full screen, where its edges must not resize it.
  void set_enabled(bool enabled);

 private:
  std::array<GtkWidget*, 8> handles_{};
};

}  // namespace morvex::shell::gtk
