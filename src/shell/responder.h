// The one answer a page call gets.
#pragma once

#include <functional>
#include <string>

#include "shell/json.h"

namespace morvex::shell {

class Responder {
 public:
  // Receives the answer once: ok with the result's JSON text, or not ok with the failure's.
  using Sink = std::move_only_function<void(bool ok, std::string json)>;

  explicit Responder(Sink sink);
  Responder(Responder&& other) noexcept;
  Responder& operator=(Responder&& other) noexcept;
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;
  // A call dropped without an answer (its task failed, say) is rejected here, so every call is
  // answered exactly once.
  ~Responder();

  void resolve(const Json& value) &&;
  void reject(const Json& value) &&;

 private:
  void answer(bool ok, const Json& value) noexcept;
  Sink sink_;
};

}  // namespace morvex::shell
