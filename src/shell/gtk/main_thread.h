// Queuing work for the GTK main loop from any thread.
#pragma once

#include "shell/detail/thread_pool.h"

namespace morvex::shell::gtk {

// Never blocks and never runs the task on the calling thread. A task that throws loses only
// itself.
void post_to_main(Task task);

}  // namespace morvex::shell::gtk
