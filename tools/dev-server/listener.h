// The listening socket on 127.0.0.1.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "base/unique_fd.h"

namespace morvex::dev_server {

struct Listener {
  base::UniqueFd fd;
  std::uint16_t port = 0;  // the bound port, also when 0 was asked for
};

std::expected<Listener, std::string> listen_on_loopback(std::uint16_t port);

}  // namespace morvex::dev_server
