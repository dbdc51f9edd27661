/*
 * Provides loopback sockets, a stop signal built on a pipe, and a registry of live descriptors.
 * The signal wakes threads waiting in poll, while the registry shuts down sockets that other
 * threads are blocked on; a stopping server needs both.
 */
#include "tests/support/test_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace morvex::test {

base::UniqueFd listen_on_loopback(std::uint16_t& port) {
  base::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) throw std::system_error(errno, std::generic_category(), "socket");
  // The port stays zero, which asks the system for a free one; getsockname below finds out which
  // it chose.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd.get(), 64) != 0) {
    throw std::system_error(errno, std::generic_category(), "bind/listen on 127.0.0.1");
  }
  socklen_t length = sizeof address;
  ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length);
  port = ntohs(address.sin_port);
  return fd;
}

base::UniqueFd connect_to(const std::string& host, std::uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return {};
  base::UniqueFd result;
  // Tries each resolved address in turn until one connects, so a name with both IPv6 and IPv4
  // addresses works when the server listens on just one of them.
  for (addrinfo* entry = found; entry != nullptr && !result; entry = entry->ai_next) {
    base::UniqueFd fd(::socket(entry->ai_family, entry->ai_socktype | SOCK_CLOEXEC, 0));
    if (fd && ::connect(fd.get(), entry->ai_addr, entry->ai_addrlen) == 0) result = std::move(fd);
  }
  ::freeaddrinfo(found);
  return result;
}

void abort_connection(base::UniqueFd fd) {
  // Lingering for zero seconds makes close discard unsent data and send a reset. The close itself
  // happens when the fd parameter is destroyed.
  const linger immediately{1, 0};
  ::setsockopt(fd.get(), SOL_SOCKET, SO_LINGER, &immediately, sizeof immediately);
}

StopSignal::StopSignal() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0)
    throw std::system_error(errno, std::generic_category(), "pipe");
  read_end_ = base::UniqueFd(ends[0]);
  write_end_ = base::UniqueFd(ends[1]);
}

void StopSignal::raise() {
  // The byte is never read back, so the pipe stays readable and later waits return at once too.
  const char byte = 1;
  [[maybe_unused]] const auto written = ::write(write_end_.get(), &byte, 1);
}

bool StopSignal::raised() const {
  return wait_for(std::chrono::milliseconds{0});
}

// An interrupted poll starts again with the full duration, so signals can lengthen the wait.
bool StopSignal::wait_for(std::chrono::milliseconds duration) const {
  pollfd entry{read_end_.get(), POLLIN, 0};
  int ready;
  do {
    ready = ::poll(&entry, 1, static_cast<int>(duration.count()));
  } while (ready < 0 && errno == EINTR);
  return ready > 0;
}

// False covers both a readable fd and a timeout. When the signal and fd are ready together, the
// signal wins.
bool StopSignal::wait_readable(int fd, int timeout_ms) const {
  pollfd entries[2] = {{read_end_.get(), POLLIN, 0}, {fd, POLLIN, 0}};
  int ready;
  do {
    ready = ::poll(entries, 2, timeout_ms);
  } while (ready < 0 && errno == EINTR);
  return (entries[0].revents & POLLIN) != 0;
}

void ConnectionRegistry::add(int fd) {
  std::lock_guard lock(mutex_);
  // A connection registered after stopping began would miss the sweep in shut_down_all, so it is
  // shut down here.
  if (stopping_) {
    ::shutdown(fd, SHUT_RDWR);
    return;
  }
  fds_.insert(fd);
}

// Call this before closing the descriptor: its number may be reused, and stopping would then shut
// down an unrelated socket.
void ConnectionRegistry::remove(int fd) {
  std::lock_guard lock(mutex_);
  fds_.erase(fd);
}

void ConnectionRegistry::shut_down_all() {
  std::lock_guard lock(mutex_);
  stopping_ = true;
  // Shutdown wakes blocked threads but leaves the descriptors open, so their owners still close
  // them.
  for (int fd : fds_)
    ::shutdown(fd, SHUT_RDWR);
}

}  // namespace morvex::test
