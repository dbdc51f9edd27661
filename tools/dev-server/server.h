// Accepts connections on the listening socket and serves each on its own thread, at most
// kMaxConnections at once, until asked to stop.
#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "base/unique_fd.h"
#include "tools/dev-server/connection.h"

namespace morvex::dev_server {

class Server {
 public:
  // Room for a crowd of slow clients beside the real ones; each is dropped at its request deadline.
  static constexpr std::size_t kMaxConnections = 256;

  explicit Server(ServerContext context) : context_(context) {}
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Returns once stop_fd becomes readable and every connection has ended.
  void run(int listen_fd, int stop_fd);

 private:
  void start(base::UniqueFd client);
  void join_finished();
  void stop_all();

  ServerContext context_;
  std::mutex mutex_;
  std::map<std::thread::id, std::thread> threads_;
  std::map<std::thread::id, int> sockets_;  // the open client socket of each running thread
  std::vector<std::thread::id> finished_;
};

}  // namespace morvex::dev_server
