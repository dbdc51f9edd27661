/*
 * Joins and splits paths purely as text, without asking the file system; the platform's own
 * functions decide what counts as a separator and how long the root is.
 */
#include "base/path.h"

namespace morvex::base {

Path Path::operator/(std::string_view name) const {
  Path joined(*this);
  joined /= name;
  return joined;
}

Path& Path::operator/=(std::string_view name) {
  if (!text_.empty() && !is_path_separator(text_.back())) text_ += path_separator();
  text_ += name;
  return *this;
}

Path Path::parent() const {
  const std::size_t root = path_root_length(text_);
  std::size_t end = text_.size();
  // For "/a" the root length is 1, so end moves from 2 to 1 and stops there: the result is "/",
  // not "".
  while (end > root && !is_path_separator(text_[end - 1]))
    --end;
  while (end > root && is_path_separator(text_[end - 1]))
    --end;
  return Path(text_.substr(0, end));
}

std::string Path::file_name() const {
  const std::size_t root = path_root_length(text_);
  std::size_t begin = text_.size();
  while (begin > root && !is_path_separator(text_[begin - 1]))
    --begin;
  return text_.substr(begin);
}

}  // namespace morvex::base
