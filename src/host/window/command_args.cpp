/*
 * Looks up one named member of a command's JSON arguments and gives back either its string or a
 * sentence naming the member, the command and the problem.
 */
#include "host/window/command_args.h"

namespace morvex::host {

std::expected<std::string, std::string> string_arg(const shell::Json& args, std::string_view member,
                                                   std::string_view command) {
  const auto failure = [&](std::string_view problem) {
    return std::unexpected("invalid args `" + std::string(member) + "` for command `" +
                           std::string(command) + "`: " + std::string(problem));
  };
  // Tested before the lookup, so that arguments such as null or an array are reported by their
  // type and not as a missing field.
  if (!args.is_object()) {
    return failure("invalid type: the arguments are " + std::string(args.type_name()) +
                   ", expected an object");
  }
  const auto found = args.find(member);
  if (found == args.end()) return failure("missing field");
  if (!found->is_string()) {
    return failure("invalid type: " + std::string(found->type_name()) + ", expected a string");
  }
  return found->get<std::string>();
}

}  // namespace morvex::host
