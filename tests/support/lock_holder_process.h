// The lock holder program (lock_holder.cpp) as a child process, for tests of the install lock
// across processes. It inherits this process's environment, which chooses the lock's place.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

#include "base/unique_fd.h"

namespace morvex::test {

class LockHolderProcess {
 public:
  // Starts the program and waits for its line. Throws when it cannot be started or says nothing.
  explicit LockHolderProcess(const std::filesystem::path& program);
  LockHolderProcess(const LockHolderProcess&) = delete;
  LockHolderProcess& operator=(const LockHolderProcess&) = delete;
  // Kills the child if it still runs.
  ~LockHolderProcess();

  // "held", "busy" or "error: <text>".
  const std::string& said() const { return said_; }

  // Ends it with SIGKILL, as a crash would, and reaps it: it released nothing itself.
  void kill();
  // Ends its input, so that it lets the lock go and exits; returns its exit status.
  int finish();

 private:
  pid_t pid_ = -1;
  base::UniqueFd input_;
  std::string said_;
};

}  // namespace morvex::test
