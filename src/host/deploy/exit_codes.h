// The exit codes of the command-line modes: one table, documented in the README and by --help.
// On Windows they are the codes deployment tools know (87, 1618 retried); on Linux they fit 1-125.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace morvex::host {

enum class ExitReason {
  done,
  usage,
  another_install,
  catalog,      // no verified release: unreachable source, bad signature, not published, expired
  downgrade,    // the release is older than the one recorded as installed
  download,     // the package could not be fetched or did not match its signed size and digest
  setup,        // the setup program failed
  interrupted,  // a termination request stopped the run
  wrong_account,
  cannot_start,  // the install lock or the stop handling could not be made
};

struct ExitRow {
  ExitReason reason;
  int windows;
  int posix;
  std::string_view meaning;  // as --help, the README and the log word it
  // Each asked app's outcome in the result file when the run is refused this way before any app
  // is tried; empty for the ways a run ends that are not refusals.
  std::string_view refusal;
};

// In the order --help and the README list them.
// Windows: Windows Installer's own codes, which deployment tools read: ERROR_INVALID_PARAMETER,
// ERROR_INSTALL_ALREADY_RUNNING (retried), ERROR_INSTALL_SOURCE_ABSENT,
// ERROR_INSTALL_PACKAGE_INVALID, ERROR_INSTALL_FAILURE, ERROR_INSTALL_USEREXIT,
// ERROR_INSTALL_PACKAGE_REJECTED, ERROR_PRODUCT_VERSION and ERROR_FUNCTION_FAILED.
// Linux: 64, 71 and 75 are sysexits' EX_USAGE, EX_OSERR and EX_TEMPFAIL; nothing reaches 126 and
// above, which shells keep for themselves.
inline constexpr ExitRow kExitTable[] = {
    {ExitReason::done, 0, 0, "all done", ""},
    {ExitReason::catalog, 1612, 1, "catalog or signature failure", ""},
    {ExitReason::download, 1620, 2, "download or verification failure", ""},
    {ExitReason::setup, 1603, 3, "setup program failure", ""},
    {ExitReason::interrupted, 1602, 4, "interrupted", ""},
    {ExitReason::wrong_account, 1625, 5, "run as SYSTEM; deploy in the user's context",
     "wrong-account"},
    {ExitReason::downgrade, 1638, 6, "a newer version is already installed", ""},
    {ExitReason::usage, 87, 64, "bad command line", ""},
    {ExitReason::cannot_start, 1627, 71,
     "cannot start: the install lock or the stop handling cannot be made", "cannot-start"},
    {ExitReason::another_install, 1618, 75, "another installation is running; try again later",
     "another-install"},
};

inline constexpr auto kExitReasons = [] {
  std::array<ExitReason, std::size(kExitTable)> reasons{};
  for (std::size_t i = 0; i < reasons.size(); ++i)
    reasons[i] = kExitTable[i].reason;
  return reasons;
}();

const ExitRow& exit_row(ExitReason reason);

struct PlatformExitCodes {
  int windows;
  int posix;
};

// Both platforms' codes, so that either can be checked against the documentation anywhere.
PlatformExitCodes platform_exit_codes(ExitReason reason);

// This platform's code.
int exit_code(ExitReason reason);

// The meaning as --help and the log word it.
std::string_view exit_meaning(ExitReason reason);

}  // namespace morvex::host
