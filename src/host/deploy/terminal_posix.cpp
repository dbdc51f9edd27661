#include <unistd.h>

#include "host/deploy/terminal_progress.h"

namespace morvex::host {

TerminalKind standard_error_terminal() {
  return ::isatty(STDERR_FILENO) == 1 ? TerminalKind::in_place : TerminalKind::none;
}

}  // namespace morvex::host
