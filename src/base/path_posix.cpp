/*
 * Supplies the POSIX separator and root rules, under which a path is absolute exactly when it has
 * a root.
 */
#include "base/path.h"

namespace morvex::base {

char path_separator() {
  return '/';
}

bool is_path_separator(char c) {
  return c == '/';
}

std::size_t path_root_length(std::string_view text) {
  std::size_t length = 0;
  // A run of slashes counts whole: "//a" gives 2.
  while (length < text.size() && text[length] == '/')
    ++length;
  return length;
}

bool Path::is_absolute() const {
  return text_.starts_with('/');
}

}  // namespace morvex::base
