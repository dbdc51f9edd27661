/*
 * Runs a lock holder program as a child process and controls when it ends. The constructor
 * connects pipes to its input and output and waits for its first line. After that the child lives
 * until kill() sends SIGKILL or finish() closes its input. Both reap it and set pid_ to -1, which
 * tells the destructor that nothing is left to end.
 */
#include "tests/support/lock_holder_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <system_error>
#include <vector>

extern char** environ;

namespace morvex::test {
namespace {

// Covers the whole line, not each byte of it.
constexpr auto kLineLimit = std::chrono::seconds(20);

std::pair<base::UniqueFd, base::UniqueFd> make_pipe() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    throw std::system_error(errno, std::generic_category(), "pipe");
  }
  return {base::UniqueFd(ends[0]), base::UniqueFd(ends[1])};
}

// Everything up to the first newline or the end of output, within the time limit.
std::string read_line(int fd) {
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + kLineLimit;
  for (;;) {
    // Worked out anew on each pass, so signals and single bytes do not extend the limit. The clamp
    // to 0 matters because poll() takes a negative timeout as no limit.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd end{fd, POLLIN, 0};
    const int ready = ::poll(&end, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) throw std::runtime_error("the lock holder said nothing: " + line);
    char c = 0;
    const ssize_t count = ::read(fd, &c, 1);
    if (count < 0 && errno == EINTR) continue;
    // Output that ends without a newline returns what came so far, possibly nothing.
    if (count <= 0 || c == '\n') return line;
    line += c;
  }
}

int wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "waitpid");
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

LockHolderProcess::LockHolderProcess(const std::filesystem::path& program) {
  // The close-on-exec flag keeps the child from inheriting input_write; holding that itself, it
  // would never see its input end.
  auto [input_read, input_write] = make_pipe();
  auto [output_read, output_write] = make_pipe();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input_read.get(), STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output_write.get(), STDOUT_FILENO);
  std::string path = program.string();
  std::vector<char*> argv{path.data(), nullptr};
  const int error = ::posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw std::system_error(error, std::generic_category(), "posix_spawn " + path);
  input_ = std::move(input_write);
  // With this copy open, a child that exits silently would show no end of output, and read_line()
  // would run into its time limit.
  output_write.reset();
  try {
    said_ = read_line(output_read.get());
  } catch (...) {
    // The destructor does not run when a constructor throws, so the child has to be ended here.
    kill();
    throw;
  }
}

LockHolderProcess::~LockHolderProcess() {
  if (pid_ > 0) kill();
}

void LockHolderProcess::kill() {
  ::kill(pid_, SIGKILL);
  wait_for(pid_);
  pid_ = -1;
}

int LockHolderProcess::finish() {
  // This must come before the wait, since the child exits only once its input ends.
  input_.reset();
  const int status = wait_for(pid_);
  pid_ = -1;
  return status;
}

}  // namespace morvex::test
