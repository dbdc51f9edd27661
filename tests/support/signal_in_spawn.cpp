// Preloaded into the installer by a test: the installer's first fork, which starts a setup
// program, is preceded by SIGTERM to the thread that is starting it, as a signal may arrive at any
// moment. A handler that waits for something that thread holds hangs the process there.
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <string_view>

namespace {

using Fork = pid_t (*)();

std::atomic<bool> signalled{false};

}  // namespace

extern "C" pid_t fork() {
  static const auto real = reinterpret_cast<Fork>(::dlsym(RTLD_NEXT, "fork"));
  // Setup programs inherit the preload; only the installer is signalled.
  if (std::string_view(program_invocation_short_name) == "morvex-installer" &&
      !signalled.exchange(true)) {
    ::pthread_kill(::pthread_self(), SIGTERM);
  }
  return real();
}
