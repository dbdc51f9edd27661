// Small POSIX socket pieces shared by the test server and the test proxy.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <set>
#include <span>
#include <string>

namespace morvex::test {

class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor();

  int get() const { return fd_; }
  int release();
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// A listening TCP socket on 127.0.0.1 with a port chosen by the system.
FileDescriptor listen_on_loopback(std::uint16_t& port);

// A TCP connection to host:port; an invalid descriptor when it fails.
FileDescriptor connect_to(const std::string& host, std::uint16_t port);

// Closes with a TCP reset instead of an orderly shutdown.
void abort_connection(FileDescriptor fd);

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
  FileDescriptor read_end_;
  FileDescriptor write_end_;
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
