/*
 * Words the not-found answer: for "save" it gives "command save not found".
 */
#include "shell/command_call.h"

namespace morvex::shell {

std::string command_not_found_text(std::string_view name) {
  return "command " + std::string(name) + " not found";
}

}  // namespace morvex::shell
