// A file-system path held as UTF-8 text, as the rest of the program speaks it. Windows calls get
// it as UTF-16 at the call. Only the few operations the program needs: joining, the parent and
// the last name.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace morvex::base {

class Path {
 public:
  Path() = default;
  explicit Path(std::string text) : text_(std::move(text)) {}
  explicit Path(std::string_view text) : text_(text) {}
  explicit Path(const char* text) : text_(text) {}

  const std::string& text() const { return text_; }
  bool empty() const { return text_.empty(); }

  // This path with `name` after it, one platform separator between them (none after a path that
  // ends in a separator, and none after an empty path).
  Path operator/(std::string_view name) const;
  Path& operator/=(std::string_view name);

  // The path without its last name and the separators before it; the root stays. "a/b" gives
  // "a", "a/b/" gives "a/b", "a" gives "", "/" gives "/".
  Path parent() const;
  // The last name: "" when the path ends in a separator or is only a root.
  std::string file_name() const;

  // Names its root: "/..." on POSIX; "C:\..." or "\\server\..." on Windows.
  bool is_absolute() const;

  friend bool operator==(const Path&, const Path&) = default;
  friend auto operator<=>(const Path&, const Path&) = default;

 private:
  std::string text_;
};

// '/' on POSIX, '\' on Windows.
char path_separator();

// '/', and on Windows '\' too.
bool is_path_separator(char c);

// How many leading characters form the root, separators after it included: "/" on POSIX; "C:\",
// "C:", "\" or "\\server\" on Windows. 0 for a relative path.
std::size_t path_root_length(std::string_view text);

}  // namespace morvex::base
