/*
 * Looks up exit reasons in the shared table, through exit_row.
 */
#include "host/deploy/exit_codes.h"

#include <algorithm>

namespace morvex::host {

// Counts from the last enumerator, so cannot_start must stay last.
static_assert(std::size(kExitTable) == static_cast<std::size_t>(ExitReason::cannot_start) + 1,
              "every exit reason has its row in kExitTable");

const ExitRow& exit_row(ExitReason reason) {
  // The result is dereferenced directly: each reason needs its own row.
  return *std::ranges::find(kExitTable, reason, &ExitRow::reason);
}

PlatformExitCodes platform_exit_codes(ExitReason reason) {
  const ExitRow& row = exit_row(reason);
  return {row.windows, row.posix};
}

std::string_view exit_meaning(ExitReason reason) {
  return exit_row(reason).meaning;
}

}  // namespace morvex::host
