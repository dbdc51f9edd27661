// The command line of the deployment modes. Any argument at all selects them; without arguments
// the program opens its window.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace morvex::host {

enum class DeployAction { install, layout, list, help, version };

struct DeployOptions {
  DeployAction action = DeployAction::help;
  std::vector<std::string> apps;  // division ids, in the table's order, each once
  std::optional<std::string> source;
  std::optional<std::string> log;
  std::optional<std::string> result;
  std::optional<std::string> layout_dir;
  std::optional<std::string> target;
  bool quiet = false;
  bool json = false;
  bool allow_downgrade = false;
  bool allow_expired = false;  // only with a folder source, checked once the source is known
  bool reinstall = false;
};

// How switches are written: "--name" everywhere; on Windows also "/name", "/?", and names in any
// case, as Windows installers take them.
enum class SwitchStyle { posix, windows };

// How this platform writes switches.
SwitchStyle platform_switch_style();

// Fails with one line that says what is wrong.
std::expected<DeployOptions, std::string> parse_deploy_options(std::span<const std::string> args,
                                                               SwitchStyle style);

// The usage block --help prints, the exit-code table included.
std::string usage_text();

}  // namespace morvex::host
