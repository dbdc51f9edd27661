// Application state found by its type, like the shell's other managed services.
#pragma once

#include <memory>
#include <stdexcept>
#include <typeindex>
#include <unordered_map>

namespace morvex::shell {

// Filled while the app is built and read-only afterwards, so lookups from any thread need no lock.
class StateRegistry {
 public:
  // Registers the state; a second state of the same type is refused (returns false).
  template <class T>
  bool manage(std::shared_ptr<T> state) {
    return states_.try_emplace(std::type_index(typeid(T)), std::move(state)).second;
  }

  template <class T>
  T& get() const {
    const auto found = states_.find(std::type_index(typeid(T)));
    if (found == states_.end()) throw std::logic_error("state not managed by the app");
    return *static_cast<T*>(found->second.get());
  }

 private:
  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

}  // namespace morvex::shell
