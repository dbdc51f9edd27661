// The exit codes of the command-line modes: one table, documented in the README and by --help.
// On Windows they are the codes deployment tools know (87, 1618 retried); on Linux they fit 1-125.
#pragma once

#include <string_view>

namespace morvex::host {

enum class ExitReason {
  done,
  usage,
  another_install,
  catalog,      // no verified release: unreachable source, bad signature, not published
  download,     // the package could not be fetched or did not match its signed size and digest
  setup,        // the setup program failed
  interrupted,  // a termination request stopped the run
  wrong_account,
  cannot_start,  // the install lock or the stop handling could not be made
};

// In the order --help and the README list them.
inline constexpr ExitReason kExitReasons[] = {
    ExitReason::done,  ExitReason::catalog,      ExitReason::download,
    ExitReason::setup, ExitReason::interrupted,  ExitReason::wrong_account,
    ExitReason::usage, ExitReason::cannot_start, ExitReason::another_install};

struct PlatformExitCodes {
  int windows;
  int posix;
};

// Both platforms' codes, so that either can be checked against the documentation anywhere.
PlatformExitCodes platform_exit_codes(ExitReason reason);

// This platform's code.
int exit_code(ExitReason reason);

// The meaning as --help and the result file word it.
std::string_view exit_meaning(ExitReason reason);

// The outcome word of an app in the result file: "installed", "catalog-failure", ...
std::string_view outcome_name(ExitReason reason);

}  // namespace morvex::host
