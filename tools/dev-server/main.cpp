// morvex-dev-server: the development release server. See options.h for what it serves and how.
#include <morvex/build_constants.h>

#include <iostream>
#include <string_view>
#include <vector>

#include "tools/dev-server/dev_certificates.h"
#include "tools/dev-server/listener.h"
#include "tools/dev-server/options.h"
#include "tools/dev-server/release_origin.h"
#include "tools/dev-server/served_root.h"
#include "tools/dev-server/server.h"
#include "tools/dev-server/state_dir.h"
#include "tools/dev-server/stop_signal.h"
#include "tools/dev-server/tls_context.h"

namespace {

constexpr int kExitFailure = 1;
// Separate from kExitFailure, so a script can tell a bad command line from a server that could not
// start.
constexpr int kExitUsage = 2;

int fail(const std::string& message) {
  std::cerr << "morvex-dev-server: " << message << '\n';
  return kExitFailure;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace morvex::dev_server;
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  const auto options = parse_options(arguments);
  if (!options) {
    std::cerr << "morvex-dev-server: " << options.error() << "\n\n" << kUsage;
    return kExitUsage;
  }
  // Answered before anything below touches the disk or the network.
  if (options->help) {
    std::cout << kUsage;
    return 0;
  }

  // The built-in release address supplies both the path prefix for the root and the host name for
  // the certificate.
  const auto origin = parse_release_origin(morvex::build::kReleaseBaseUrl);
  if (!origin) return fail(origin.error());
  // Opened before the identity is loaded, so a wrong --root ends the run before any certificate is
  // made.
  const auto root = ServedRoot::open(options->root, origin->path_prefix);
  if (!root) return fail(root.error());
  // Both branches of the conditional must have one type, so a given folder is wrapped in the same
  // expected that default_state_dir() returns.
  const auto state_dir =
      options->state_dir ? std::expected<std::filesystem::path, std::string>(*options->state_dir)
                         : default_state_dir();
  if (!state_dir) return fail(state_dir.error());
  // Absolute, so that the CA path printed below works from any working directory.
  const auto identity =
      load_or_create_identity(std::filesystem::absolute(*state_dir), origin->host);
  if (!identity) return fail(identity.error());
  const auto tls = make_tls_context(*identity);
  if (!tls) return fail(tls.error());
  const auto stop_fd = install_stop_signal();
  if (!stop_fd) return fail(stop_fd.error());
  const auto listener = listen_on_loopback(options->port);
  if (!listener) return fail(listener.error());

  // Taken from the listener and not from the options, where the port may be 0.
  const std::string address = "127.0.0.1:" + std::to_string(listener->port);
  if (identity->created_ca) {
    std::cerr << "made a development CA: " << identity->ca_file.string() << '\n';
  }
  std::cerr << "serving " << root->root().string() << " as " << morvex::build::kReleaseBaseUrl
            << "/ and as https://" << address << origin->path_prefix << "/\n"
            << "for the installer: SSL_CERT_FILE=" << identity->ca_file.string()
            << " HTTPS_PROXY=http://" << address << '\n';
  // This line goes to stdout, apart from the notices on stderr, and std::endl flushes it, so a
  // program reading through a pipe gets the port and CA path while the server runs. The socket is
  // already listening by now.
  std::cout << "morvex-dev-server listening on https://" << address
            << " ca=" << identity->ca_file.string() << std::endl;

  // The context holds plain pointers. The objects behind them are declared earlier in main and so
  // outlive the server, and run() joins the connection threads before it returns.
  Server server(ServerContext{tls->get(), &*root, &*origin});
  server.run(listener->fd.get(), *stop_fd);
  std::cerr << "morvex-dev-server: stopped\n";
  return 0;
}
