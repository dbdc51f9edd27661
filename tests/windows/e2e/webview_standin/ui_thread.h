// The thread that created the environment, reached through a hidden message window: the runtime
// calls its completion and event handlers there, from the thread's message loop, never inside the
// call that started the work.
#pragma once

#include <functional>

namespace standin {

// Makes the message window on the calling thread; false when it cannot.
bool start_ui_thread();

// Runs the task later on the UI thread, in posting order. Callable from any thread.
void post_to_ui(std::function<void()> task);

}  // namespace standin
