// The command line of morvex-dev-server.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace morvex::dev_server {

// Printed to stdout for --help and to stderr after a usage error. It ends in its own newline, so
// callers add none. The option names and defaults are written out by hand and must be changed
// together with parse_options() and default_state_dir().
inline constexpr std::string_view kUsage =
    "usage: morvex-dev-server --root DIR [--port N] [--state-dir DIR]\n"
    "\n"
    "Serves a folder written by 'morvex-release publish' over HTTPS on 127.0.0.1, the way the\n"
    "release server serves it. A request for <base path>/<division>/<file>, where the base path "
    "is\n"
    "that of the installer's built-in release address (e.g. /desktop), gets "
    "DIR/<division>/<file>.\n"
    "The same port accepts HTTP CONNECT tunnels to the built-in release host, so an unchanged\n"
    "installer reaches this server with HTTPS_PROXY=http://127.0.0.1:<port> and SSL_CERT_FILE set\n"
    "to the CA file printed on start.\n"
    "\n"
    "  --root DIR        the published folder (required)\n"
    "  --port N          the port to listen on; 0 (the default) picks a free one\n"
    "  --state-dir DIR   where the development CA and certificate are kept (default:\n"
    "                    $XDG_STATE_HOME/morvex-dev-server or ~/.local/state/morvex-dev-server)\n";

// An empty root means that none was given, which parse_options() accepts only when help is set, so
// check help before using the other fields. An unset state_dir makes main fall back to
// default_state_dir().
struct Options {
  std::filesystem::path root;
  std::uint16_t port = 0;
  std::optional<std::filesystem::path> state_dir;
  bool help = false;
};

// Fails with a one-line reason for a usage error.
std::expected<Options, std::string> parse_options(std::span<const std::string_view> arguments);

}  // namespace morvex::dev_server
