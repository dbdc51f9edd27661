#include "shell/responder.h"

#include <utility>

namespace morvex::shell {

Responder::Responder(Sink sink) : sink_(std::move(sink)) {}

Responder::Responder(Responder&& other) noexcept : sink_(std::exchange(other.sink_, nullptr)) {}

Responder& Responder::operator=(Responder&& other) noexcept {
  if (this != &other) {
    answer(false, "the call was replaced before it was answered");
    sink_ = std::exchange(other.sink_, nullptr);
  }
  return *this;
}

Responder::~Responder() {
  answer(false, "the call ended without an answer");
}

void Responder::resolve(const Json& value) && {
  answer(true, value);
}

void Responder::reject(const Json& value) && {
  answer(false, value);
}

void Responder::answer(bool ok, const Json& value) noexcept {
  if (!sink_) return;
  auto sink = std::exchange(sink_, nullptr);
  try {
    sink(ok, to_text(value));
  } catch (...) {
    // The page has gone away or the main loop cannot take more work; nobody is left to tell.
  }
}

}  // namespace morvex::shell
