#include <cstdlib>

#include "base/native_environment.h"
#include "base/wide_text_win32.h"

namespace morvex::base {

std::optional<std::filesystem::path::string_type> native_environment_value(const char* name) {
  const wchar_t* value = ::_wgetenv(base::to_wide(name).c_str());
  if (value == nullptr || *value == L'\0') return std::nullopt;
  return std::filesystem::path::string_type(value);
}

}  // namespace morvex::base
