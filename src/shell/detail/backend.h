// What the portable shell needs of a platform backend (gtk/ on Linux, win32/ on Windows).
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "shell/app_handle.h"
#include "shell/detail/runtime.h"
#include "shell/shell_config.h"

namespace morvex::shell::detail {

class Backend {
 public:
  virtual ~Backend() = default;
  // Queues a task for the main thread from any thread; never blocks.
  virtual AppRuntime::MainThreadPoster main_thread_poster() = 0;
  // Creates the configured windows, shows them and runs the event loop until the last window
  // has closed.
  virtual void run(const AppHandle& app) = 0;
};

// Connects to the display. Fails with the toolkit's description when it cannot.
std::expected<std::unique_ptr<Backend>, std::string> create_backend(const ShellConfig& config);

}  // namespace morvex::shell::detail
