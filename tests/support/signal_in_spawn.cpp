// Preloaded into the installer by a test: the installer's first posix_spawn sends SIGTERM to the
// thread that is spawning, as a signal may arrive at any moment, and then spawns. A handler that
// waits for something that thread holds hangs the process there.
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>

#include <atomic>
#include <string_view>

namespace {

using Spawn = int (*)(pid_t*, const char*, const posix_spawn_file_actions_t*,
                      const posix_spawnattr_t*, char* const[], char* const[]);

std::atomic<bool> signalled{false};

}  // namespace

extern "C" int posix_spawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                           const posix_spawnattr_t* attributes, char* const argv[],
                           char* const envp[]) {
  static const auto real = reinterpret_cast<Spawn>(::dlsym(RTLD_NEXT, "posix_spawn"));
  // Setup programs inherit the preload; only the installer is signalled.
  if (std::string_view(program_invocation_short_name) == "morvex-installer" &&
      !signalled.exchange(true)) {
    ::pthread_kill(::pthread_self(), SIGTERM);
  }
  return real(pid, path, actions, attributes, argv, envp);
}
