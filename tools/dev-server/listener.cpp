#include "tools/dev-server/listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "base/io_error.h"

namespace morvex::dev_server {

std::expected<Listener, std::string> listen_on_loopback(std::uint16_t port) {
  const auto fail = [](std::string_view what) {
    return std::unexpected(std::string(what) + ": " + base::last_io_error_text());
  };
  Listener listener;
  listener.fd = base::UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!listener.fd) return fail("cannot create a socket");
  // Lets a restarted server bind the same port while old connections linger in TIME_WAIT.
  const int on = 1;
  ::setsockopt(listener.fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);

  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The sockets API takes every address family through the generic sockaddr type.
  auto* generic = reinterpret_cast<sockaddr*>(&address);
  if (::bind(listener.fd.get(), generic, sizeof address) != 0) {
    return fail("cannot listen on 127.0.0.1:" + std::to_string(port));
  }
  if (::listen(listener.fd.get(), SOMAXCONN) != 0) return fail("cannot listen");
  // getsockname overwrites address through generic, so for port 0 sin_port now holds the number
  // the kernel chose.
  socklen_t length = sizeof address;
  if (::getsockname(listener.fd.get(), generic, &length) != 0) return fail("cannot read the port");
  listener.port = ntohs(address.sin_port);
  return listener;
}

}  // namespace morvex::dev_server
