// Small POSIX socket pieces shared by the test server and the test proxy.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <set>
#include <span>
#include <string>

#include "base/unique_fd.h"

namespace morvex::test {

// A listening TCP socket on 127.0.0.1 with a port chosen by the system.
base::UniqueFd listen_on_loopback(std::uint16_t& port);

// A TCP connection to host:port; an invalid descriptor when it fails.
base::UniqueFd connect_to(const std::string& host, std::uint16_t port);

// Closes with a TCP reset instead of an orderly shutdown.
void abort_connection(base::UniqueFd fd);

// A one-way switch that wakes every waiter: set once when a server stops.
class StopSignal {
 public:
  StopSignal();
  void raise();
  bool raised() const;
  // Sleeps for the duration unless the signal is raised first; true when it was raised.
  bool wait_for(std::chrono::milliseconds duration) const;
  // Waits until fd is readable or closed, or the signal is raised; true when it was raised.
  bool wait_readable(int fd, int timeout_ms = -1) const;

 private:
  base::UniqueFd read_end_;
  base::UniqueFd write_end_;
};

// The sockets of live connections, so that stopping can interrupt threads blocked on them.
class ConnectionRegistry {
 public:
  void add(int fd);
  void remove(int fd);
  void shut_down_all();

 private:
  std::mutex mutex_;
  std::set<int> fds_;
  bool stopping_ = false;
};

}  // namespace morvex::test
