// Sets or removes one environment variable for the lifetime of the object and restores the previous
// state afterwards. Tests that touch the environment must not run requests on other threads that
// read it at the same time.
#pragma once

#include <optional>
#include <string>

namespace morvex::test {

class ScopedEnv {
 public:
  // A value of nullopt removes the variable.
  ScopedEnv(std::string name, std::optional<std::string> value);
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv();

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

// Removes every proxy and certificate variable the HTTP client reads, for tests that must not be
// influenced by the developer's environment.
class CleanNetworkEnv {
 public:
  CleanNetworkEnv() = default;

 private:
  ScopedEnv https_proxy_{"HTTPS_PROXY", std::nullopt};
  ScopedEnv https_proxy_lower_{"https_proxy", std::nullopt};
  ScopedEnv all_proxy_{"ALL_PROXY", std::nullopt};
  ScopedEnv all_proxy_lower_{"all_proxy", std::nullopt};
  ScopedEnv http_proxy_{"HTTP_PROXY", std::nullopt};
  ScopedEnv http_proxy_lower_{"http_proxy", std::nullopt};
  ScopedEnv no_proxy_{"NO_PROXY", std::nullopt};
  ScopedEnv no_proxy_lower_{"no_proxy", std::nullopt};
  ScopedEnv cert_file_{"SSL_CERT_FILE", std::nullopt};
  ScopedEnv cert_dir_{"SSL_CERT_DIR", std::nullopt};
};

}  // namespace morvex::test
