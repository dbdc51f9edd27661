#include "host/deploy/exit_codes.h"

namespace morvex::host {

// 64 and 75 are sysexits' EX_USAGE and EX_TEMPFAIL; nothing reaches 126 and above, which shells
// keep for themselves.
int exit_code(ExitReason reason) {
  switch (reason) {
    case ExitReason::done:
      return 0;
    case ExitReason::catalog:
      return 1;
    case ExitReason::download:
      return 2;
    case ExitReason::setup:
      return 3;
    case ExitReason::interrupted:
      return 4;
    case ExitReason::wrong_account:
      return 5;
    case ExitReason::usage:
      return 64;
    case ExitReason::another_install:
      return 75;
  }
  return 1;
}

}  // namespace morvex::host
