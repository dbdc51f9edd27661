/*
 * Reads arguments left to right into a CommandLine, stopping at the first error.
 */
#include "tools/morvex-release/command_line.h"

#include <algorithm>

namespace morvex::release_tool {

const std::string* CommandLine::option(std::string_view name) const {
  const auto found = options.find(name);
  return found == options.end() ? nullptr : &found->second;
}

std::expected<CommandLine, std::string> read_command_line(
    std::span<const std::string_view> arguments,
    std::initializer_list<std::string_view> option_names,
    std::initializer_list<std::string_view> flag_names) {
  CommandLine line;
  bool options_ended = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    // A lone "-" counts as positional, and so does everything after "--", even "--help".
    if (options_ended || !argument.starts_with("-") || argument == "-") {
      // Stored as a view, so the argument text must outlive the result.
      line.positional.push_back(argument);
      continue;
    }
    if (argument == "--") {
      options_ended = true;
      continue;
    }
    if (argument == "--help" || argument == "-h") {
      line.help = true;
      continue;
    }
    if (!argument.starts_with("--"))
      return std::unexpected("unknown option " + std::string(argument));

    std::string_view name = argument.substr(2);
    // Flags match on the whole name. "--download=yes" misses here, is split at the "=" below and
    // fails as unknown option --download.
    if (std::ranges::find(flag_names, name) != flag_names.end()) {
      if (!line.flags.emplace(name).second) {
        return std::unexpected("--" + std::string(name) + " is given more than once");
      }
      continue;
    }
    std::string value;
    if (const std::size_t equals = name.find('='); equals != std::string_view::npos) {
      // The value is cut out first, while name still holds it. Only the first "=" splits, so
      // "--base=a=b" gives "a=b".
      value = name.substr(equals + 1);
      name = name.substr(0, equals);
    } else if (i + 1 < arguments.size()) {
      // The next argument is taken whatever it looks like: "--base --download" sets base to
      // "--download".
      value = arguments[++i];
    } else {
      return std::unexpected("--" + std::string(name) + " needs a value");
    }
    if (std::ranges::find(option_names, name) == option_names.end()) {
      return std::unexpected("unknown option --" + std::string(name));
    }
    // emplace leaves an existing entry alone and reports false, which reveals the repeat.
    if (!line.options.emplace(std::string(name), std::move(value)).second) {
      return std::unexpected("--" + std::string(name) + " is given more than once");
    }
  }
  return line;
}

}  // namespace morvex::release_tool
