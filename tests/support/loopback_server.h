// The accepting half of a test server: a listening socket on 127.0.0.1 whose connections are each
// served on a thread of their own, until the server is destroyed.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

#include "base/unique_fd.h"
#include "tests/support/test_socket.h"

namespace morvex::test {

class LoopbackServer {
 public:
  // Serves one connection, numbered from 1 in the order of acceptance.
  using Serve = std::function<void(base::UniqueFd connection, std::uint64_t number)>;

  explicit LoopbackServer(Serve serve);
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;
  // Raises the stop signal, shuts down the registered sockets and waits for every connection.
  ~LoopbackServer();

  std::uint16_t port() const { return port_; }
  std::uint64_t accepted() const { return accepted_; }
  // Raised when the server stops; waits in a connection end early through it.
  const StopSignal& stop() const { return stop_; }
  // Sockets that stopping shuts down, so that threads blocked on them return.
  ConnectionRegistry& registry() { return registry_; }

 private:
  void accept_loop();

  Serve serve_;
  std::uint16_t port_ = 0;
  base::UniqueFd listener_;
  StopSignal stop_;
  ConnectionRegistry registry_;
  std::atomic<std::uint64_t> accepted_{0};
  std::mutex threads_mutex_;
  std::list<std::thread> connection_threads_;
  std::thread accept_thread_;
};

}  // namespace morvex::test
