#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "base/io_error.h"
#include "core/http/stop_request.h"
#include "core/install/setup_run.h"

extern char** environ;

namespace morvex::core {
namespace {

// The checked file keeps this number in the setup program's process: a script's interpreter
// reads the script through it.
constexpr int kProgramDescriptor = STDERR_FILENO + 1;
constexpr char kProgramThroughDescriptor[] = "/proc/self/fd/3";
static_assert(kProgramDescriptor == 3);

// The download is written without execute permission; the user may run it now that it is checked.
std::expected<void, std::string> make_user_executable(int program) {
  struct stat status {};
  if (::fstat(program, &status) != 0) return std::unexpected(base::last_io_error_text());
  if ((status.st_mode & S_IXUSR) != 0) return {};
  if (::fchmod(program, (status.st_mode & 07777) | S_IXUSR) != 0) {
    return std::unexpected(base::last_io_error_text());
  }
  return {};
}

class SpawnAttributes {
 public:
  SpawnAttributes() { ::posix_spawnattr_init(&attributes_); }
  ~SpawnAttributes() { ::posix_spawnattr_destroy(&attributes_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;

  // The setup program starts like a fresh process: no blocked signals, and none ignored just
  // because this process ignores them (SIGPIPE, for one).
  int reset_signals() {
    sigset_t none;
    sigset_t all;
    ::sigemptyset(&none);
    ::sigfillset(&all);
    if (int error = ::posix_spawnattr_setsigmask(&attributes_, &none)) return error;
    if (int error = ::posix_spawnattr_setsigdefault(&attributes_, &all)) return error;
    // A process group of its own: Ctrl+C at the installer's terminal must not end a setup program
    // half way; the installer lets it finish.
    if (int error = ::posix_spawnattr_setpgroup(&attributes_, 0)) return error;
    return ::posix_spawnattr_setflags(
        &attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  }

  const posix_spawnattr_t* get() const { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

class SpawnFileActions {
 public:
  SpawnFileActions() { ::posix_spawn_file_actions_init(&actions_); }
  ~SpawnFileActions() { ::posix_spawn_file_actions_destroy(&actions_); }
  SpawnFileActions(const SpawnFileActions&) = delete;
  SpawnFileActions& operator=(const SpawnFileActions&) = delete;

  // The setup program gets standard input, output and error and its own file, and nothing else:
  // not the release server's connection, nor any descriptor a library opened without
  // close-on-exec.
  int keep_only_standard_descriptors_and(int program) {
    if (int error = ::posix_spawn_file_actions_adddup2(&actions_, program, kProgramDescriptor)) {
      return error;
    }
    return ::posix_spawn_file_actions_addclosefrom_np(&actions_, kProgramDescriptor + 1);
  }

  const posix_spawn_file_actions_t* get() const { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

std::string signal_name(int signal_number) {
  if (const char* abbreviation = ::sigabbrev_np(signal_number)) {
    return std::string("SIG") + abbreviation;
  }
  if (signal_number >= SIGRTMIN && signal_number <= SIGRTMAX) {
    return "SIGRTMIN+" + std::to_string(signal_number - SIGRTMIN);
  }
  return "unknown signal";
}

std::string failure_text(const std::string& how) {
  return "Setup exited with " + how + ". Close the app and retry.";
}

}  // namespace

std::expected<void, SetupFailure> run_setup_program(const base::Path& program,
                                                    const base::NativeFile& checked) {
  const auto failed = [](std::string text) {
    return std::unexpected(SetupFailure{std::move(text), std::nullopt});
  };
  const int checked_file = static_cast<int>(checked.native_handle());
  if (auto executable = make_user_executable(checked_file); !executable) {
    return failed(std::move(executable.error()));
  }

  SpawnAttributes attributes;
  if (int error = attributes.reset_signals()) return failed(base::io_error_text(error));
  SpawnFileActions file_actions;
  if (int error = file_actions.keep_only_standard_descriptors_and(checked_file)) {
    return failed(base::io_error_text(error));
  }

  std::string path = program.text();
  std::string silent = "/S";
  std::string current_user = "/CURRENTUSER";
  char* argv[] = {path.data(), silent.data(), current_user.data(), nullptr};

  // Runs the checked file itself through its descriptor, not by its name in the folder and not
  // through a shell. glibc reports a failed exec (no permission, not an executable) as the result
  // here, so it never looks like an exit status.
  pid_t child = 0;
  int error = 0;
  const bool started = run_unless_stopped([&] {
    error = ::posix_spawn(&child, kProgramThroughDescriptor, file_actions.get(), attributes.get(),
                          argv, environ);
  });
  if (!started) return failed(std::string(kInstallationStopped));
  if (error != 0) return failed(base::io_error_text(error));

  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return failed(base::last_io_error_text());
  }

  if (WIFEXITED(status)) {
    const int code = WEXITSTATUS(status);
    if (code == 0) return {};
    return std::unexpected(
        SetupFailure{failure_text("exit status: " + std::to_string(code)), code});
  }
  const int signal_number = WTERMSIG(status);
  return failed(failure_text("signal: " + std::to_string(signal_number) + " (" +
                             signal_name(signal_number) + ")"));
}

}  // namespace morvex::core
