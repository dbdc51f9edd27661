// Application state found by its type, like the shell's other managed services.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>

namespace morvex::shell {

// The failure of a lookup for a type the program never registered: a fault in the program.
inline constexpr std::string_view kStateNotManagedText = "state not managed by the app";

// Filled while the app is built and read-only afterwards, so lookups from any thread need no lock.
class StateRegistry {
 public:
  // Registers the state; a second state of the same type is refused (returns false).
  template <class T>
  bool manage(std::shared_ptr<T> state) {
    return states_.try_emplace(std::type_index(typeid(T)), std::move(state)).second;
  }

  template <class T>
  std::expected<std::reference_wrapper<T>, std::string> get() const {
    const auto found = states_.find(std::type_index(typeid(T)));
    if (found == states_.end()) return std::unexpected(std::string(kStateNotManagedText));
    return std::ref(*static_cast<T*>(found->second.get()));
  }

 private:
  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

}  // namespace morvex::shell
