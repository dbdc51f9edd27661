/*
 * Copies the value into a string, so the result does not change with the environment later.
 */
#include <cstdlib>

#include "base/native_environment.h"

namespace morvex::base {

std::optional<std::string> native_environment_value(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

}  // namespace morvex::base
