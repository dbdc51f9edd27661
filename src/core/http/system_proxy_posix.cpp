#include "core/http/system_proxy.h"

namespace morvex::core {

// Desktops here keep their proxy in the environment variables, which the client reads itself.
struct SystemProxy::State {};

SystemProxy::SystemProxy(std::unique_ptr<State> state) : state_(std::move(state)) {}
SystemProxy::SystemProxy(SystemProxy&&) noexcept = default;
SystemProxy& SystemProxy::operator=(SystemProxy&&) noexcept = default;
SystemProxy::~SystemProxy() = default;

SystemProxy SystemProxy::of_current_user() {
  return SystemProxy(std::make_unique<State>());
}

std::string SystemProxy::proxy_for(std::string_view) {
  return {};
}

}  // namespace morvex::core
