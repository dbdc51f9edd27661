// Runs a program to completion and captures what it printed, for tests of command-line tools and
// for signing with the real minisign CLI.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace morvex::test {

struct ProcessResult {
  int exit_status = -1;  // the exit status, or -1 when the process did not exit normally
  std::string out;
  std::string err;
};

// An environment variable to set (a value) or remove (nullopt) for the child only.
using EnvChange = std::pair<std::string, std::optional<std::string>>;

// argv[0] is looked up in PATH. Standard input is /dev/null. Throws when it cannot be started.
ProcessResult run_process(const std::vector<std::string>& argv,
                          const std::vector<EnvChange>& env_changes = {});

}  // namespace morvex::test
