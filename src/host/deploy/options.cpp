#include "host/deploy/options.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "base/ascii_text.h"
#include "core/install/catalog.h"
#include "host/deploy/exit_codes.h"

namespace morvex::host {
namespace {

struct Switch {
  std::string_view name;
  bool takes_value;
  std::optional<DeployAction> action;
};

constexpr std::array<Switch, 16> kSwitches = {{
    {"install", true, DeployAction::install},
    {"layout", true, DeployAction::layout},
    {"list", false, DeployAction::list},
    {"help", false, DeployAction::help},
    {"version", false, DeployAction::version},
    {"source", true, std::nullopt},
    {"log", true, std::nullopt},
    {"result", true, std::nullopt},
    {"quiet", false, std::nullopt},
    {"apps", true, std::nullopt},
    {"target", true, std::nullopt},
    {"json", false, std::nullopt},
    {"allow-downgrade", false, std::nullopt},
    {"allow-expired", false, std::nullopt},
    {"reinstall", false, std::nullopt},
    {"?", false, DeployAction::help},
}};

// Which options go with which action.
bool goes_with(std::string_view option, DeployAction action) {
  switch (action) {
    case DeployAction::install:
      return option == "source" || option == "log" || option == "result" || option == "quiet" ||
             option == "allow-downgrade" || option == "allow-expired" || option == "reinstall";
    case DeployAction::layout:
      return option == "apps" || option == "target" || option == "source" || option == "log" ||
             option == "quiet";
    case DeployAction::list:
      return option == "json" || option == "source";
    case DeployAction::help:
    case DeployAction::version:
      return false;
  }
  return false;
}

const Switch* known_switch(std::string_view name) {
  const auto found = std::ranges::find(kSwitches, name, &Switch::name);
  return found == kSwitches.end() ? nullptr : &*found;
}

// The switch's name when the argument is written as one, else nothing. On Linux a switch has two
// dashes, as GNU tools write long options; "-install" is not one of its spellings.
std::optional<std::string> switch_name(std::string_view arg, SwitchStyle style) {
  if (style == SwitchStyle::windows) {
    if (arg == "/?") return "?";
    if (arg.starts_with("--")) return base::lower_ascii(arg.substr(2));
    // "/name" only when the name is one of ours: a value such as "/tmp/x" stays a value.
    if (arg.starts_with("/")) {
      std::string name = base::lower_ascii(arg.substr(1));
      if (known_switch(name)) return name;
    }
    return std::nullopt;
  }
  if (arg.starts_with("--")) return std::string(arg.substr(2));
  if (arg.starts_with("-") && arg.size() > 1) return std::string(arg.substr(1));
  return std::nullopt;
}

// A value is any argument but one of our switches as written: "--log -x" names the file "-x",
// while "--install --quiet" has forgotten the apps rather than asking for an app "--quiet".
bool is_value(std::string_view arg, SwitchStyle style) {
  if (style == SwitchStyle::posix && !arg.starts_with("--")) return true;
  const auto name = switch_name(arg, style);
  return !name || !known_switch(*name);
}

// An argument as a refusal shows it, in quotes: a control character is written as its code, so the
// refusal stays the one line it is.
std::string quoted(std::string_view arg) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text = "'";
  for (const char c : arg) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      text += "\\x";
      text += kDigits[byte >> 4];
      text += kDigits[byte & 0xf];
    } else {
      text += c;
    }
  }
  return text + "'";
}

std::string written(std::string_view name) {
  return name == "?" ? "/?" : "--" + std::string(name);
}

std::expected<std::vector<std::string>, std::string> parse_apps(std::string_view list) {
  if (list == "all")
    return std::vector<std::string>(core::kDivisions.begin(), core::kDivisions.end());
  std::vector<std::string> asked;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = list.find(',', start);
    const auto id = list.substr(start, comma == std::string_view::npos ? comma : comma - start);
    if (!core::is_division(id)) {
      return std::unexpected("unknown app " + quoted(id) +
                             ": the apps are all, fabrication, construction, robotics");
    }
    asked.emplace_back(id);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  // The table's order, each app once, whatever was written.
  std::vector<std::string> ordered;
  for (const std::string_view division : core::kDivisions) {
    if (std::ranges::find(asked, division) != asked.end()) ordered.emplace_back(division);
  }
  return ordered;
}

bool is_target_name(std::string_view target) {
  return !target.empty() && std::ranges::all_of(target, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
  });
}

// "help" for "?": the name a switch is known by, whichever way it was written.
std::string canonical_name(const Switch& found) {
  return std::string(found.name == "?" ? "help" : found.name);
}

// The switch an argument names, spelt as this platform spells switches.
std::expected<const Switch*, std::string> switch_at(const std::string& arg, SwitchStyle style) {
  const auto name = switch_name(arg, style);
  if (!name) return std::unexpected("unexpected argument " + quoted(arg));
  const Switch* found = known_switch(*name);
  if (!found) return std::unexpected("unknown switch " + quoted(arg));
  if (style == SwitchStyle::posix && !arg.starts_with("--")) {
    return std::unexpected("unknown switch " + quoted(arg) + ": switches have two dashes, as " +
                           written(canonical_name(*found)));
  }
  return found;
}

// The value after args[i] when the switch takes one; i then points at it.
std::expected<std::optional<std::string>, std::string> switch_value(
    std::span<const std::string> args, std::size_t& i, const Switch& found, SwitchStyle style) {
  if (!found.takes_value) return std::nullopt;
  const auto missing = [&] {
    return std::unexpected(written(canonical_name(found)) + " needs a value");
  };
  if (i + 1 == args.size() || !is_value(args[i + 1], style)) return missing();
  std::string value = args[++i];
  if (value.empty()) return missing();
  return value;
}

// The switches as read: what the options will hold, before they are checked together.
struct GivenSwitches {
  DeployOptions options;
  std::optional<std::string> action_name;
  std::vector<std::string> seen;
  std::optional<std::string> apps_value;

  std::expected<void, std::string> take(const Switch& found, std::optional<std::string> value) {
    const std::string canonical = canonical_name(found);
    if (found.action) {
      if (action_name) {
        return std::unexpected(
            "only one of --install, --layout, --list, --help, --version: " + written(*action_name) +
            " and " + written(canonical) + " were given");
      }
      action_name = canonical;
      options.action = *found.action;
      if (options.action == DeployAction::install) apps_value = value;
      if (options.action == DeployAction::layout) options.layout_dir = value;
      return {};
    }
    if (canonical == "source") options.source = value;
    if (canonical == "log") options.log = value;
    if (canonical == "result") options.result = value;
    if (canonical == "apps") apps_value = value;
    if (canonical == "target") options.target = value;
    if (canonical == "quiet") options.quiet = true;
    if (canonical == "json") options.json = true;
    if (canonical == "allow-downgrade") options.allow_downgrade = true;
    if (canonical == "allow-expired") options.allow_expired = true;
    if (canonical == "reinstall") options.reinstall = true;
    return {};
  }

  // The action there, every option going with it, the apps and the target well formed.
  std::expected<DeployOptions, std::string> checked() && {
    if (!action_name) {
      return std::unexpected("no action: give --install, --layout, --list, --help or --version");
    }
    for (const std::string& option : seen) {
      if (option != *action_name && !goes_with(option, options.action)) {
        return std::unexpected(written(option) + " does not go with " + written(*action_name));
      }
    }
    if (options.action == DeployAction::install || options.action == DeployAction::layout) {
      auto apps = parse_apps(apps_value.value_or("all"));
      if (!apps) return std::unexpected(std::move(apps.error()));
      options.apps = std::move(*apps);
    }
    if (options.target && !is_target_name(*options.target)) {
      return std::unexpected("--target " + quoted(*options.target) +
                             " is not a target name such as windows-x64 or linux-x64");
    }
    return std::move(options);
  }
};

}  // namespace

std::expected<DeployOptions, std::string> parse_deploy_options(std::span<const std::string> args,
                                                               SwitchStyle style) {
  GivenSwitches given;
  for (std::size_t i = 0; i < args.size(); ++i) {
    auto found = switch_at(args[i], style);
    if (!found) return std::unexpected(std::move(found.error()));
    const std::string canonical = canonical_name(**found);
    if (std::ranges::find(given.seen, canonical) != given.seen.end()) {
      return std::unexpected(written(canonical) + " is given twice");
    }
    given.seen.push_back(canonical);
    auto value = switch_value(args, i, **found, style);
    if (!value) return std::unexpected(std::move(value.error()));
    if (auto taken = given.take(**found, std::move(*value)); !taken) {
      return std::unexpected(std::move(taken.error()));
    }
  }
  return std::move(given).checked();
}

std::string usage_text() {
  std::string text =
      "usage:\n"
      "  morvex-installer --install APPS [--source LOCATION] [--log FILE] [--result FILE] "
      "[--quiet]\n"
      "                   [--reinstall] [--allow-downgrade] [--allow-expired]\n"
      "  morvex-installer --layout DIR [--apps APPS] [--target TARGET] [--source LOCATION] "
      "[--log FILE] [--quiet]\n"
      "  morvex-installer --list [--json] [--source LOCATION]\n"
      "  morvex-installer --help | --version\n"
      "\n"
      "Without arguments the installer opens its window.\n"
      "\n"
      "  APPS      all, or a comma-separated list of fabrication, construction, robotics\n"
      "  LOCATION  an https:// address of a mirror of the release tree, or a folder with a layout\n"
      "  --install installs the apps for the current user, unattended\n"
      "  --layout  copies the apps' signed manifests and packages, verified, into DIR, in the\n"
      "            release server's tree, to serve as a mirror or install from (--source DIR)\n"
      "  --list    the verified catalog, one line per app with the installed version (--json: "
      "JSON)\n"
      "  --log     the log file (default: a new file per run; its path is printed on failure)\n"
      "  --result  a JSON file with each app's outcome\n"
      "  --quiet   writes nothing to the terminal\n"
      "  --reinstall        sets up an app even when its release is recorded as installed\n"
      "  --allow-downgrade  installs a release older than the one recorded, and lowers the record\n"
      "  --allow-expired    with --source DIR: installs a release whose signed entry has expired\n"
      "\n"
      "outcomes in the result file: installed, laid-out, up-to-date, catalog-failure, expired,\n"
      "  release-changed, downgrade-refused, download-failure, setup-failure, interrupted, and\n"
      "  for a refused run wrong-account, cannot-start, another-install\n"
      "\n"
      "exit codes:\n";
  for (const ExitReason reason : kExitReasons) {
    std::string code = std::to_string(exit_code(reason));
    code.insert(0, code.size() < 6 ? 6 - code.size() : 0, ' ');
    text += code + "  " + std::string(exit_meaning(reason)) + "\n";
  }
  return text;
}

}  // namespace morvex::host
