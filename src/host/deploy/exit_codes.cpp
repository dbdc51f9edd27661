#include "host/deploy/exit_codes.h"

namespace morvex::host {

// Windows: Windows Installer's own codes, which deployment tools read: ERROR_INVALID_PARAMETER,
// ERROR_INSTALL_ALREADY_RUNNING (retried), ERROR_INSTALL_SOURCE_ABSENT,
// ERROR_INSTALL_PACKAGE_INVALID, ERROR_INSTALL_FAILURE, ERROR_INSTALL_USEREXIT,
// ERROR_INSTALL_PACKAGE_REJECTED and ERROR_FUNCTION_FAILED.
// Linux: 64, 71 and 75 are sysexits' EX_USAGE, EX_OSERR and EX_TEMPFAIL; nothing reaches 126 and
// above, which shells keep for themselves.
PlatformExitCodes platform_exit_codes(ExitReason reason) {
  switch (reason) {
    case ExitReason::done:
      return {0, 0};
    case ExitReason::catalog:
      return {1612, 1};
    case ExitReason::download:
      return {1620, 2};
    case ExitReason::setup:
      return {1603, 3};
    case ExitReason::interrupted:
      return {1602, 4};
    case ExitReason::wrong_account:
      return {1625, 5};
    case ExitReason::usage:
      return {87, 64};
    case ExitReason::another_install:
      return {1618, 75};
    case ExitReason::cannot_start:
      return {1627, 71};
  }
  return {1627, 71};
}

std::string_view exit_meaning(ExitReason reason) {
  switch (reason) {
    case ExitReason::done:
      return "all done";
    case ExitReason::usage:
      return "bad command line";
    case ExitReason::another_install:
      return "another installation is running; try again later";
    case ExitReason::catalog:
      return "catalog or signature failure";
    case ExitReason::download:
      return "download or verification failure";
    case ExitReason::setup:
      return "setup program failure";
    case ExitReason::interrupted:
      return "interrupted";
    case ExitReason::wrong_account:
      return "run as SYSTEM; deploy in the user's context";
    case ExitReason::cannot_start:
      return "cannot start: the install lock or the stop handling cannot be made";
  }
  return "";
}

std::string_view outcome_name(ExitReason reason) {
  switch (reason) {
    case ExitReason::done:
      return "installed";
    case ExitReason::usage:
      return "usage-error";
    case ExitReason::another_install:
      return "another-install";
    case ExitReason::catalog:
      return "catalog-failure";
    case ExitReason::download:
      return "download-failure";
    case ExitReason::setup:
      return "setup-failure";
    case ExitReason::interrupted:
      return "interrupted";
    case ExitReason::wrong_account:
      return "wrong-account";
    case ExitReason::cannot_start:
      return "cannot-start";
  }
  return "";
}

}  // namespace morvex::host
