// The user this process runs as, read from its access token.
#pragma once

#include <windows.h>

#include <cstddef>
#include <expected>
#include <string>
#include <utility>
#include <vector>

namespace morvex::base {

class ProcessUser {
 public:
  // Fails with the I/O failure text.
  static std::expected<ProcessUser, std::string> of_this_process();

  // Points into this object: valid while it lives.
  PSID sid() const { return reinterpret_cast<const TOKEN_USER*>(bytes_.data())->User.Sid; }

 private:
  explicit ProcessUser(std::vector<std::byte> bytes) : bytes_(std::move(bytes)) {}

  std::vector<std::byte> bytes_;
};

}  // namespace morvex::base
