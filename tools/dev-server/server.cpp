#include "tools/dev-server/server.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>

namespace morvex::dev_server {
namespace {

constexpr int kBusyPollMilliseconds = 100;

}  // namespace

void Server::run(int listen_fd, int stop_fd) {
  while (true) {
    join_finished();
    bool full = false;
    {
      const std::lock_guard lock(mutex_);
      full = sockets_.size() >= kMaxConnections;
    }
    // While full, leave new connections waiting in the backlog and look again shortly.
    std::array<pollfd, 2> fds{{{stop_fd, POLLIN, 0}, {listen_fd, POLLIN, 0}}};
    const nfds_t count = full ? 1 : 2;
    if (::poll(fds.data(), count, full ? kBusyPollMilliseconds : -1) < 0 && errno != EINTR) break;
    if (fds[0].revents != 0) break;
    if (!full && (fds[1].revents & POLLIN) != 0) {
      base::UniqueFd client(::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC));
      if (!client) continue;
      // A response goes out as several TLS records; without this, each one after the first waits
      // for the client's delayed acknowledgement on a kept-alive connection.
      const int on = 1;
      ::setsockopt(client.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      start(std::move(client));
    }
  }
  stop_all();
}

void Server::start(base::UniqueFd client) {
  const std::lock_guard lock(mutex_);
  const int socket = client.get();
  std::thread thread([this, owned = std::move(client)]() mutable {
    serve_connection(owned, context_);
    const std::lock_guard done(mutex_);
    // Forget the socket before closing it, so stop_all() never shuts down a reused descriptor.
    sockets_.erase(std::this_thread::get_id());
    finished_.push_back(std::this_thread::get_id());
    owned.reset();
  });
  sockets_.emplace(thread.get_id(), socket);
  threads_.emplace(thread.get_id(), std::move(thread));
}

void Server::join_finished() {
  std::vector<std::thread> done;
  {
    const std::lock_guard lock(mutex_);
    for (const auto id : finished_) {
      done.push_back(std::move(threads_.at(id)));
      threads_.erase(id);
    }
    finished_.clear();
  }
  for (auto& thread : done)
    thread.join();
}

void Server::stop_all() {
  std::map<std::thread::id, std::thread> threads;
  {
    const std::lock_guard lock(mutex_);
    // Wakes every thread blocked in a read or write on its client.
    for (const auto& [id, socket] : sockets_)
      ::shutdown(socket, SHUT_RDWR);
    threads = std::move(threads_);
    threads_.clear();
    finished_.clear();
  }
  for (auto& [id, thread] : threads)
    thread.join();
}

}  // namespace morvex::dev_server
