#include "tools/dev-server/options.h"

#include <charconv>

namespace morvex::dev_server {

std::expected<Options, std::string> parse_options(std::span<const std::string_view> arguments) {
  Options options;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view name = arguments[i];
    // Returns at once, so --help works without --root, and arguments after it are not checked.
    if (name == "--help" || name == "-h") {
      options.help = true;
      return options;
    }
    if (name != "--root" && name != "--port" && name != "--state-dir") {
      return std::unexpected("unknown option '" + std::string(name) + "'");
    }
    if (i + 1 == arguments.size()) {
      return std::unexpected("option " + std::string(name) + " needs a value");
    }
    const std::string_view value = arguments[++i];
    if (name == "--root") {
      options.root = value;
    } else if (name == "--state-dir") {
      options.state_dir = std::filesystem::path(value);
    } else {
      // The uint16_t target makes from_chars reject 65536 as out of range; the end check rejects
      // "80x", where parsing stops after "80".
      const auto [end, error] =
          std::from_chars(value.data(), value.data() + value.size(), options.port);
      if (error != std::errc{} || end != value.data() + value.size()) {
        return std::unexpected("--port needs a number from 0 to 65535, got '" + std::string(value) +
                               "'");
      }
    }
  }
  if (options.root.empty()) return std::unexpected("--root is required");
  return options;
}

}  // namespace morvex::dev_server
