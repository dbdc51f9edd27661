/*
 * Finds out whether standard error is a console and whether that console can take cursor
 * sequences.
 */
#include <windows.h>

#include "host/deploy/terminal_progress.h"

namespace morvex::host {

TerminalKind standard_error_terminal() {
  const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  // GetConsoleMode fails on a handle redirected to a file or pipe, which therefore counts as no
  // terminal.
  if (error == nullptr || error == INVALID_HANDLE_VALUE || !GetConsoleMode(error, &mode)) {
    return TerminalKind::none;
  }
  if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) return TerminalKind::in_place;
  // The mode's other flags are kept; a console that refuses the new one gets plain lines.
  return SetConsoleMode(error, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) ? TerminalKind::in_place
                                                                          : TerminalKind::lines;
}

}  // namespace morvex::host
