/*
 * Accepts connections on one thread and hands each to the callback on a thread of its own.
 * Destruction depends on order: the accept thread ends first, so the thread list can no longer
 * grow, then sockets are shut down to unblock the connection threads.
 */
#include "tests/support/loopback_server.h"

#include <signal.h>
#include <sys/socket.h>

#include <utility>

namespace morvex::test {

LoopbackServer::LoopbackServer(Serve serve)
    : serve_(std::move(serve)), listener_(listen_on_loopback(port_)) {
  // A client that goes away mid-reply must not kill the test process.
  ::signal(SIGPIPE, SIG_IGN);
  // Started last, because the loop uses the listener, signal and counters at once.
  accept_thread_ = std::thread([this] { accept_loop(); });
}

LoopbackServer::~LoopbackServer() {
  stop_.raise();
  accept_thread_.join();
  registry_.shut_down_all();
  const std::lock_guard lock(threads_mutex_);
  for (std::thread& thread : connection_threads_)
    thread.join();
}

void LoopbackServer::accept_loop() {
  while (!stop_.wait_readable(listener_.get())) {
    base::UniqueFd connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!connection) continue;
    const std::uint64_t number = ++accepted_;
    const std::lock_guard lock(threads_mutex_);
    connection_threads_.emplace_back(
        [this, number, fd = connection.release()] { serve_(base::UniqueFd(fd), number); });
  }
}

}  // namespace morvex::test
