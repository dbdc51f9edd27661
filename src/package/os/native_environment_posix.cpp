/*
 * Reads an environment variable into an owned native path string; one set to empty text counts as
 * unset.
 */
#include <cstdlib>

#include "package/os/native_environment.h"

namespace morvex {

std::optional<std::filesystem::path::string_type> native_environment_value(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::filesystem::path::string_type(value);
}

}  // namespace morvex
