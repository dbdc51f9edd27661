// Fuzz target: the command line of the deployment modes, in both conventions ("--name" and the
// Windows "/name"). The input is cut at NUL bytes into the arguments. An accepted command line must
// mean the same when it is written again in its canonical form.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/manifest/divisions.h"
#include "host/deploy/options.h"
#include "tests/fuzz/fuzz_promise.h"

namespace morvex::host {
namespace {

using fuzz::require;

std::string_view action_switch(DeployAction action) {
  switch (action) {
    case DeployAction::install:
      return "install";
    case DeployAction::layout:
      return "layout";
    case DeployAction::list:
      return "list";
    case DeployAction::help:
      return "help";
    case DeployAction::version:
      return "version";
  }
  return {};
}

std::string joined_apps(const std::vector<std::string>& apps) {
  std::string list;
  for (const std::string& app : apps)
    list += (list.empty() ? "" : ",") + app;
  return list;
}

// The accepted options as a command line again: the action first, each option once, switches
// written with the given prefix ("--", or "/" and in capitals for the Windows convention).
std::vector<std::string> canonical_args(const DeployOptions& options, SwitchStyle style) {
  const auto name = [style](std::string_view text) {
    if (style == SwitchStyle::posix) return "--" + std::string(text);
    std::string upper = "/" + std::string(text);
    std::ranges::transform(upper, upper.begin(), [](char c) {
      return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    });
    return upper;
  };
  std::vector<std::string> args{name(action_switch(options.action))};
  if (options.action == DeployAction::install) args.push_back(joined_apps(options.apps));
  if (options.action == DeployAction::layout) {
    args.push_back(*options.layout_dir);
    args.push_back(name("apps"));
    args.push_back(joined_apps(options.apps));
  }
  const auto with_value = [&](std::string_view option, const std::optional<std::string>& value) {
    if (!value) return;
    args.push_back(name(option));
    args.push_back(*value);
  };
  with_value("source", options.source);
  with_value("log", options.log);
  with_value("result", options.result);
  with_value("target", options.target);
  if (options.quiet) args.push_back(name("quiet"));
  if (options.json) args.push_back(name("json"));
  return args;
}

bool same(const DeployOptions& a, const DeployOptions& b) {
  return a.action == b.action && a.apps == b.apps && a.source == b.source && a.log == b.log &&
         a.result == b.result && a.layout_dir == b.layout_dir && a.target == b.target &&
         a.quiet == b.quiet && a.json == b.json;
}

void check(const std::vector<std::string>& args, SwitchStyle style) {
  const auto options = parse_deploy_options(args, style);
  if (!options) {
    require(!options.error().empty() && options.error().find('\n') == std::string::npos,
            "a refusal is one line");
    return;
  }
  const bool takes_apps =
      options->action == DeployAction::install || options->action == DeployAction::layout;
  require(takes_apps ? !options->apps.empty() : options->apps.empty(),
          "apps come with an install or a layout only");
  std::vector<std::string_view> in_order;
  for (const std::string_view division : core::kDivisions) {
    if (std::ranges::find(options->apps, division) != options->apps.end()) {
      in_order.push_back(division);
    }
  }
  require(std::ranges::equal(options->apps, in_order), "apps are divisions, each once, in order");
  require(options->layout_dir.has_value() == (options->action == DeployAction::layout),
          "a layout folder comes with a layout only");
  for (const auto* value : {&options->source, &options->log, &options->result, &options->layout_dir,
                            &options->target}) {
    require(!*value || !(*value)->empty(), "a value given is never empty");
  }
  const auto again = parse_deploy_options(canonical_args(*options, style), style);
  require(again.has_value() && same(*again, *options),
          "the canonical form of a command line means the same");
}

}  // namespace
}  // namespace morvex::host

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = morvex::fuzz::split_at_nul({reinterpret_cast<const char*>(data), size});
  // No arguments at all opens the window rather than reading options.
  if (size == 0) return 0;
  const std::vector<std::string> args(parts.begin(), parts.end());
  morvex::host::check(args, morvex::host::SwitchStyle::posix);
  morvex::host::check(args, morvex::host::SwitchStyle::windows);
  return 0;
}
