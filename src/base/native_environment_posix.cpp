#include <cstdlib>

#include "base/native_environment.h"

namespace morvex::base {

std::optional<std::filesystem::path::string_type> native_environment_value(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::filesystem::path::string_type(value);
}

}  // namespace morvex::base
