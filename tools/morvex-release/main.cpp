// morvex-release: the maker's command-line companion to the installer. This file only dispatches
// to the subcommands listed in subcommands.def.
#include <algorithm>
#include <exception>
#include <iostream>
#include <span>
#include <string_view>
#include <vector>

#include "tools/morvex-release/exit_status.h"

namespace morvex::release_tool {

// Declares one function per entry of the list, so an entry named publish needs a publish_command
// with this signature defined elsewhere in this namespace. The declarations stay outside the
// unnamed namespace below, or they would name functions local to this file.
#define MORVEX_RELEASE_SUBCOMMAND(name, summary) \
  int name##_command(std::span<const std::string_view> arguments);
#include "tools/morvex-release/subcommands.def"
#undef MORVEX_RELEASE_SUBCOMMAND

namespace {

struct Subcommand {
  std::string_view name;
  std::string_view summary;
  int (*run)(std::span<const std::string_view> arguments);
};

// The same list expanded again, so it cannot carry an include guard. The name typed by the user is
// the entry's own identifier turned into text, which rules out a hyphen in it.
constexpr Subcommand kSubcommands[] = {
#define MORVEX_RELEASE_SUBCOMMAND(name, summary) {#name, summary, &name##_command},
#include "tools/morvex-release/subcommands.def"
#undef MORVEX_RELEASE_SUBCOMMAND
};

void print_usage(std::ostream& out) {
  std::size_t width = 0;
  for (const auto& subcommand : kSubcommands)
    width = std::max(width, subcommand.name.size());
  out << "usage: morvex-release <command> [arguments]\n\ncommands:\n";
  for (const auto& subcommand : kSubcommands) {
    // Pads names to a common column: if the longest has 9 characters, "publish" gets 9 - 7 + 2 = 4
    // spaces.
    out << "  " << subcommand.name << std::string(width - subcommand.name.size() + 2, ' ')
        << subcommand.summary << '\n';
  }
  out << "\nRun 'morvex-release <command> --help' for the arguments of a command.\n";
}

int run(std::span<const std::string_view> arguments) {
  if (arguments.empty()) {
    print_usage(std::cerr);
    return kExitUsage;
  }
  const std::string_view name = arguments.front();
  // Tested before the table, so a subcommand called help could not be reached.
  if (name == "--help" || name == "-h" || name == "help") {
    print_usage(std::cout);
    return kExitSuccess;
  }
  for (const auto& subcommand : kSubcommands) {
    // The subcommand sees only what follows its name, and its result becomes the exit status.
    if (subcommand.name == name) return subcommand.run(arguments.subspan(1));
  }
  std::cerr << "morvex-release: unknown command '" << name << "'\n\n";
  print_usage(std::cerr);
  return kExitUsage;
}

}  // namespace
}  // namespace morvex::release_tool

int main(int argc, char** argv) {
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  // Catching here also guarantees that the stack unwinds and destructors run before the process
  // ends.
  try {
    return morvex::release_tool::run(arguments);
  } catch (const std::exception& error) {
    std::cerr << "morvex-release: " << error.what() << '\n';
    return morvex::release_tool::kExitFailure;
  }
}
