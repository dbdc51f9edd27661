#include "host/deploy/exit_codes.h"

namespace morvex::host {

// Windows Installer's own codes, which deployment tools read: ERROR_INVALID_PARAMETER,
// ERROR_INSTALL_ALREADY_RUNNING (retried), ERROR_INSTALL_SOURCE_ABSENT,
// ERROR_INSTALL_PACKAGE_INVALID, ERROR_INSTALL_FAILURE, ERROR_INSTALL_USEREXIT and
// ERROR_INSTALL_PACKAGE_REJECTED.
int exit_code(ExitReason reason) {
  switch (reason) {
    case ExitReason::done:
      return 0;
    case ExitReason::usage:
      return 87;
    case ExitReason::another_install:
      return 1618;
    case ExitReason::catalog:
      return 1612;
    case ExitReason::download:
      return 1620;
    case ExitReason::setup:
      return 1603;
    case ExitReason::interrupted:
      return 1602;
    case ExitReason::wrong_account:
      return 1625;
  }
  return 1603;
}

}  // namespace morvex::host
