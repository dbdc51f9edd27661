/*
 * Answers CONNECT requests by opening a connection to the named host and passing bytes both ways.
 * The loopback server hands each client to serve(), and tunnel() reads the request head, records
 * it, and either refuses or connects and enters relay(). Both sockets are listed in the server's
 * registry while they are in use. The serving code and the accessors share the two record lists
 * under one mutex.
 */
#include "tests/support/connect_proxy.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <mutex>
#include <optional>
#include <string_view>

#include "tests/support/loopback_server.h"
#include "tests/support/test_socket.h"

namespace morvex::test {
namespace {

// MSG_NOSIGNAL turns a closed peer into a false result instead of a SIGPIPE that could end the
// test process. Empty input succeeds without a send.
bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// Reads up to the blank line that ends a request head; bytes after it stay in rest.
std::optional<std::string> read_head(int fd, std::string& rest) {
  std::string data;
  while (data.find("\r\n\r\n") == std::string::npos) {
    // Checked before each read, so data can reach 64 KiB plus one 4096-byte buffer.
    if (data.size() > 64 * 1024) return std::nullopt;
    char buffer[4096];
    const ssize_t received = ::recv(fd, buffer, sizeof buffer, 0);
    if (received <= 0) return std::nullopt;
    data.append(buffer, static_cast<std::size_t>(received));
  }
  const std::size_t end = data.find("\r\n\r\n") + 4;
  rest = data.substr(end);
  data.resize(end);
  return data;
}

// Copies bytes both ways until either side closes.
void relay(int a, int b) {
  pollfd ends[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
  char buffer[16384];
  for (;;) {
    if (::poll(ends, 2, -1) < 0) return;
    for (int side = 0; side < 2; ++side) {
      if (ends[side].revents == 0) continue;
      const ssize_t received = ::recv(ends[side].fd, buffer, sizeof buffer, 0);
      // The end of one direction ends both; a half-closed connection is not kept going.
      if (received <= 0) return;
      if (!send_all(ends[1 - side].fd,
                    std::string_view(buffer, static_cast<std::size_t>(received)))) {
        return;
      }
    }
  }
}

}  // namespace

struct ConnectProxy::Impl {
  void serve(base::UniqueFd client) {
    server.registry().add(client.get());
    tunnel(client.get());
    server.registry().remove(client.get());
  }

  void tunnel(int client) {
    std::string early_bytes;
    const std::optional<std::string> head = read_head(client, early_bytes);
    if (!head) return;
    const std::string request_line = head->substr(0, head->find("\r\n"));
    const std::size_t space = request_line.find(' ');
    const std::string method = request_line.substr(0, space);
    if (method != "CONNECT") {
      {
        std::lock_guard lock(mutex);
        others.push_back(request_line);
      }
      send_all(client, "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n");
      return;
    }
    // In "CONNECT localhost:8443 HTTP/1.1" the spaces are at 7 and 22, so 22 - 7 - 1 = 14
    // characters are taken.
    const std::string authority =
        request_line.substr(space + 1, request_line.find(' ', space + 1) - space - 1);
    {
      // Recording comes before any reply, so a client that has its answer can already find the
      // entry in tunnels().
      std::lock_guard lock(mutex);
      connects.push_back(authority);
    }
    // The last colon separates the port, since an IPv6 host has colons of its own: "[::1]:443"
    // splits at 5, and the brackets come off below to leave "::1".
    const std::size_t colon = authority.rfind(':');
    std::uint16_t target_port = 0;
    // No colon, no digits after it, or a value above 65535 gets 400.
    if (colon == std::string::npos ||
        std::from_chars(authority.data() + colon + 1, authority.data() + authority.size(),
                        target_port)
                .ec != std::errc{}) {
      send_all(client, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
      return;
    }
    std::string host = authority.substr(0, colon);
    if (host.size() > 1 && host.front() == '[') host = host.substr(1, host.size() - 2);
    base::UniqueFd upstream = connect_to(host, target_port);
    if (!upstream) {
      send_all(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
      return;
    }
    server.registry().add(upstream.get());
    // Bytes the client sent right behind its request head go upstream before relay() starts; they
    // have already left the socket, so relay() would never see them.
    if (send_all(client, "HTTP/1.1 200 Connection established\r\n\r\n") &&
        send_all(upstream.get(), early_bytes)) {
      relay(client, upstream.get());
    }
    server.registry().remove(upstream.get());
  }

  mutable std::mutex mutex;
  std::vector<std::string> connects;
  std::vector<std::string> others;

  // Last: its connections use everything above, so it stops first.
  LoopbackServer server{[this](base::UniqueFd client, std::uint64_t) { serve(std::move(client)); }};
};

ConnectProxy::ConnectProxy() : impl_(std::make_unique<Impl>()) {}

ConnectProxy::~ConnectProxy() = default;

std::string ConnectProxy::url() const {
  return "http://127.0.0.1:" + std::to_string(impl_->server.port());
}

std::vector<std::string> ConnectProxy::tunnels() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->connects;
}

std::vector<std::string> ConnectProxy::other_requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->others;
}

}  // namespace morvex::test
