#include "host/deploy/exit_codes.h"

namespace morvex::host {

// Takes the table's posix column as the process's exit code.
int exit_code(ExitReason reason) {
  return platform_exit_codes(reason).posix;
}

}  // namespace morvex::host
