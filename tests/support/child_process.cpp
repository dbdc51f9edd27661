/*
 * Runs one child program from its start to its reaped exit and gathers its output. run_process()
 * builds a changed copy of its own environment, starts the child with a pipe on each output
 * stream, gives up its own write ends, then lets collect() read until both pipes end. Only after
 * that does it wait for the exit status, because a child blocked on a full pipe would never exit.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <system_error>

#include "tests/support/test_socket.h"

extern char** environ;

namespace morvex::test {
namespace {

// The map keeps one entry for each name, so a change replaces the inherited value, and of two
// changes to one name the later wins.
std::vector<std::string> child_environment(const std::vector<EnvChange>& changes) {
  std::map<std::string, std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    // Splitting at the first '=' keeps later ones in the value: OPTS=a=b gives OPTS and a=b.
    const char* equals = std::strchr(*entry, '=');
    if (equals != nullptr)
      variables[std::string(*entry, static_cast<std::size_t>(equals - *entry))] = equals + 1;
  }
  for (const auto& [name, value] : changes) {
    if (value) {
      variables[name] = *value;
    } else {
      variables.erase(name);
    }
  }
  std::vector<std::string> result;
  for (const auto& [name, value] : variables)
    result.push_back(name + "=" + value);
  return result;
}

// The result points into strings, which must outlive it unchanged; the closing null marks the end
// of the list for posix_spawnp().
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> result;
  for (std::string& text : strings)
    result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

std::pair<base::UniqueFd, base::UniqueFd> make_pipe() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0)
    throw std::system_error(errno, std::generic_category(), "pipe");
  return {base::UniqueFd(ends[0]), base::UniqueFd(ends[1])};
}

// Drains both pipes together so that a child filling one of them never blocks.
void collect(base::UniqueFd out_pipe, base::UniqueFd err_pipe, ProcessResult& result) {
  pollfd ends[2] = {{out_pipe.get(), POLLIN, 0}, {err_pipe.get(), POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_ends = 2;
  while (open_ends > 0) {
    if (::poll(ends, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (int i = 0; i < 2; ++i) {
      // A hang-up can set revents without POLLIN, so any event leads to a read, which then returns
      // 0.
      if (ends[i].fd < 0 || ends[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t count = ::read(ends[i].fd, buffer, sizeof buffer);
      if (count > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(count));
      } else if (count == 0 || errno != EINTR) {
        // poll() skips negative descriptors, so the finished pipe no longer wakes the loop.
        ends[i].fd = -1;
        --open_ends;
      }
    }
  }
}

}  // namespace

ProcessResult run_process(const std::vector<std::string>& argv,
                          const std::vector<EnvChange>& env_changes) {
  std::vector<std::string> arguments = argv;
  std::vector<std::string> environment = child_environment(env_changes);
  auto [out_read, out_write] = make_pipe();
  auto [err_read, err_write] = make_pipe();

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_write.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err_write.get(), STDERR_FILENO);
  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, arguments.front().c_str(), &actions, nullptr,
                                     pointers(arguments).data(), pointers(environment).data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    throw std::system_error(spawned, std::generic_category(), "starting " + arguments.front());
  }
  // A pipe ends only when every write end is closed; with these still open, collect() would wait
  // forever.
  out_write = base::UniqueFd();
  err_write = base::UniqueFd();

  ProcessResult result;
  collect(std::move(out_read), std::move(err_read), result);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace morvex::test
