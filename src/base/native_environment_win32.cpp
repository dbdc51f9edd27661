/*
 * Looks the variable up by its wide name and converts the value from UTF-16 to UTF-8.
 */
#include <cstdlib>

#include "base/native_environment.h"
#include "base/wide_text_win32.h"

namespace morvex::base {

std::optional<std::string> native_environment_value(const char* name) {
  const wchar_t* value = ::_wgetenv(base::to_wide(name).c_str());
  if (value == nullptr || *value == L'\0') return std::nullopt;
  return to_utf8(value);
}

}  // namespace morvex::base
