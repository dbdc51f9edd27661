// A plain-HTTP forward proxy on 127.0.0.1 that only tunnels (CONNECT) and records every tunnel it
// was asked for. Point a client at it with HTTPS_PROXY=proxy.url().
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace morvex::test {

class ConnectProxy {
 public:
  ConnectProxy();
  ConnectProxy(const ConnectProxy&) = delete;
  ConnectProxy& operator=(const ConnectProxy&) = delete;
  ~ConnectProxy();

  // "http://127.0.0.1:<port>"
  std::string url() const;
  // The authority ("host:port") of every CONNECT received, in order, including refused ones.
  std::vector<std::string> tunnels() const;
  // The request line of every request that was not CONNECT; such requests are answered 405.
  std::vector<std::string> other_requests() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace morvex::test
