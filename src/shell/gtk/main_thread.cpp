#include "shell/gtk/main_thread.h"

#include <glib.h>

namespace morvex::shell::gtk {

void post_to_main(Task task) {
  // g_idle_add_full, not g_main_context_invoke: the latter runs the task right here when called
  // on the main thread, inside whatever callback is running.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        try {
          (*static_cast<Task*>(data))();
        } catch (...) {
          // No exception may cross into the main loop.
        }
        return G_SOURCE_REMOVE;
      },
      new Task(std::move(task)), [](gpointer data) { delete static_cast<Task*>(data); });
}

}  // namespace morvex::shell::gtk
