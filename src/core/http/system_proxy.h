// The signed-in user's own proxy settings, consulted when no proxy variable is set. Windows has
// them (fixed proxy, bypass list, configuration script, automatic detection); elsewhere there are
// none and every request goes direct.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace morvex::core {

class SystemProxy {
 public:
  struct State;
  // Reads the settings once; a failure to read them counts as no settings.
  static SystemProxy of_current_user();
  SystemProxy(SystemProxy&&) noexcept;
  SystemProxy& operator=(SystemProxy&&) noexcept;
  ~SystemProxy();

  // The libcurl proxy address for an HTTPS address, or empty to go direct. An automatic
  // configuration is asked anew for each address.
  std::string proxy_for(std::string_view url);

 private:
  explicit SystemProxy(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace morvex::core
