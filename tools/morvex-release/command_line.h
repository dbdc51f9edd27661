// A small command-line reader for subcommands: positional arguments, "--name value" (or
// "--name=value") options and "--name" flags from fixed lists, plus "--help".
#pragma once

#include <expected>
#include <initializer_list>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace morvex::release_tool {

struct CommandLine {
  std::vector<std::string_view> positional;
  std::map<std::string, std::string, std::less<>> options;  // by name, without the leading "--"
  std::set<std::string, std::less<>> flags;                 // likewise
  bool help = false;

  // The value of an option that was given, else nullptr.
  const std::string* option(std::string_view name) const;
};

// Every option takes one value; flags take none. Names in neither list, a name given twice, an
// option without its value or a flag with one fail with a one-line reason. "--" ends the options.
std::expected<CommandLine, std::string> read_command_line(
    std::span<const std::string_view> arguments,
    std::initializer_list<std::string_view> option_names,
    std::initializer_list<std::string_view> flag_names = {});

}  // namespace morvex::release_tool
