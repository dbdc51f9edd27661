/*
 * Gives each exit reason its two wordings, a sentence for people and a short hyphenated word for
 * one app's outcome; the numeric codes are defined per platform elsewhere.
 */
#include "host/deploy/exit_codes.h"

namespace morvex::host {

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
  }
  // Reached only by a value outside the enumeration. The switch has no default, so compilers that
  // check enum switches can point out a reason added without a text.
  return "";
}

// Depends on the reason alone, so an app that was laid out and ended as done also reads
// "installed".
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
  }
  return "";
}

}  // namespace morvex::host
