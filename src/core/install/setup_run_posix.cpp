#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "base/io_error.h"
#include "base/unique_fd.h"
#include "core/http/stop_request.h"
#include "core/install/setup_run.h"

extern char** environ;

namespace morvex::core {
namespace {

// The checked file keeps this number in the setup program's process: a script's interpreter
// reads the script through it (/dev/fd/3).
constexpr int kProgramDescriptor = STDERR_FILENO + 1;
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

// The checked file is started through its descriptor with execveat, which needs no /proc. A
// script is the exception: the kernel hands its interpreter /dev/fd/3 to read it by, which is
// /proc's; without /proc that reads nothing, so say so rather than let the interpreter fail.
std::expected<void, std::string> check_readable_without_proc(int program) {
  if (::access("/proc/self/fd", F_OK) == 0) return {};
  char start[2] = {};
  if (::pread(program, start, sizeof start, 0) == sizeof start && start[0] == '#' &&
      start[1] == '!') {
    return std::unexpected(std::string(
        "Cannot start a setup script without /proc: its interpreter reads it through /dev/fd, "
        "and /proc is not mounted."));
  }
  return {};
}

// Closes every descriptor from first on but keep.
void close_from(int first, int keep) {
  const auto close_span = [](int from, int to) {
    return ::close_range(static_cast<unsigned>(from), static_cast<unsigned>(to), 0) == 0;
  };
  if ((keep <= first || close_span(first, keep - 1)) && close_span(std::max(first, keep + 1), -1)) {
    return;
  }
  // Kernels before close_range.
  rlimit limit{};
  const rlim_t end = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                         ? limit.rlim_cur
                         : 65536;
  for (rlim_t fd = static_cast<rlim_t>(first); fd < end; ++fd) {
    if (static_cast<int>(fd) != keep) ::close(static_cast<int>(fd));
  }
}

// The child's failure to start, as its errno, for the parent to read.
[[noreturn]] void report_and_exit(int report) {
  const int error = errno;
  while (::write(report, &error, sizeof error) < 0 && errno == EINTR) {
  }
  ::_exit(127);
}

// Between fork and exec, in a copy of a process with threads: system calls only. Any failure is
// sent through report, which closes at a successful exec.
[[noreturn]] void start_in_child(int program, int report, char* const argv[]) {
  const auto fail = [&report] { report_and_exit(report); };
  // A process group of its own: Ctrl+C at the installer's terminal must not end a setup program
  // half way; the installer lets it finish.
  if (::setpgid(0, 0) != 0) fail();
  // Like a fresh process: no signal ignored or handled just because the installer does (SIGPIPE,
  // for one). The calls for SIGKILL, SIGSTOP and the C library's own signals fail harmlessly.
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  for (int signal_number = 1; signal_number < NSIG; ++signal_number)
    ::sigaction(signal_number, &default_action, nullptr);
  // Standard input, output and error and the program's own file, and nothing else: not the
  // release server's connection, nor any descriptor a library opened without close-on-exec.
  if (report <= kProgramDescriptor) {
    report = ::fcntl(report, F_DUPFD_CLOEXEC, kProgramDescriptor + 1);
    if (report < 0) ::_exit(127);
  }
  if (program == kProgramDescriptor) {
    if (::fcntl(program, F_SETFD, 0) != 0) fail();
  } else if (::dup2(program, kProgramDescriptor) < 0) {
    fail();
  }
  close_from(kProgramDescriptor + 1, report);
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execveat(kProgramDescriptor, "", argv, environ, AT_EMPTY_PATH);
  report_and_exit(report);
}

// Signals stay blocked while the child is made, so that none of the installer's handlers runs in
// it before it has set them back.
class BlockedSignals {
 public:
  BlockedSignals() {
    sigset_t all;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous_);
  }
  ~BlockedSignals() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  BlockedSignals(const BlockedSignals&) = delete;
  BlockedSignals& operator=(const BlockedSignals&) = delete;

 private:
  sigset_t previous_;
};

// The child's pid, or the error code of what kept the program from starting. glibc's posix_spawn
// cannot start a descriptor without /proc, hence fork and execveat.
std::expected<pid_t, int> start_program(int program, char* const argv[]) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return std::unexpected(errno);
  const base::UniqueFd report_read(ends[0]);
  base::UniqueFd report_write(ends[1]);
  pid_t child = 0;
  {
    const BlockedSignals blocked;
    child = ::fork();
    if (child == 0) start_in_child(program, report_write.get(), argv);
  }
  if (child < 0) return std::unexpected(errno);
  report_write.reset();
  int error = 0;
  ssize_t count = 0;
  while ((count = ::read(report_read.get(), &error, sizeof error)) < 0 && errno == EINTR) {
  }
  if (count == 0) return child;
  while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
  return std::unexpected(count == sizeof error ? error : EIO);
}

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

  if (auto readable = check_readable_without_proc(checked_file); !readable) {
    return failed(std::move(readable.error()));
  }

  std::string path = program.text();
  std::string silent = "/S";
  std::string current_user = "/CURRENTUSER";
  char* argv[] = {path.data(), silent.data(), current_user.data(), nullptr};

  // Runs the checked file itself through its descriptor, not by its name in the folder and not
  // through a shell. A failed exec (no permission, not an executable) is reported as such, so it
  // never looks like an exit status.
  std::expected<pid_t, int> started_child;
  const bool started =
      run_unless_stopped([&] { started_child = start_program(checked_file, argv); });
  if (!started) return failed(std::string(kInstallationStopped));
  if (!started_child) return failed(base::io_error_text(started_child.error()));
  const pid_t child = *started_child;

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
