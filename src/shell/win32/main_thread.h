// Queuing work for the UI thread's message loop from any thread.
#pragma once

#include <windows.h>

#include "shell/detail/thread_pool.h"

namespace morvex::shell::win32 {

// Creates the UI thread's message-only window that runs posted tasks. Call once, on the UI thread,
// before any post_to_main.
bool start_main_thread_queue();

// Never blocks and never runs the task on the calling thread. A task that throws loses only
// itself. Tasks run in the order they were posted, also while a modal loop (a dialog, a window
// move) has the thread.
void post_to_main(Task task);

}  // namespace morvex::shell::win32
