/*
 * Supplies the Windows separator and root rules for drive, server and drive-less paths. Having a
 * root does not make a path absolute here: "C:a" and "\a" have roots of 2 and 1 characters, yet
 * still depend on the current folder or drive.
 */
#include "base/path.h"

namespace morvex::base {
namespace {

bool is_drive_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool has_drive(std::string_view text) {
  return text.size() >= 2 && is_drive_letter(text[0]) && text[1] == ':';
}

// "\\server": two separators, then a name.
bool has_server(std::string_view text) {
  return text.size() >= 3 && is_path_separator(text[0]) && is_path_separator(text[1]) &&
         !is_path_separator(text[2]);
}

std::size_t skip_separators(std::string_view text, std::size_t at) {
  while (at < text.size() && is_path_separator(text[at]))
    ++at;
  return at;
}

}  // namespace

char path_separator() {
  return '\\';
}

bool is_path_separator(char c) {
  return c == '\\' || c == '/';
}

std::size_t path_root_length(std::string_view text) {
  // "C:\a" gives 3 and "C:a" gives 2.
  if (has_drive(text)) return skip_separators(text, 2);
  if (has_server(text)) {
    // Starts after the two leading separators: in "\\srv\x" the name ends at 5, and with its
    // separator the root is 6 long.
    std::size_t end = 2;
    while (end < text.size() && !is_path_separator(text[end]))
      ++end;
    return skip_separators(text, end);
  }
  return skip_separators(text, 0);
}

bool Path::is_absolute() const {
  return (has_drive(text_) && text_.size() > 2 && is_path_separator(text_[2])) || has_server(text_);
}

}  // namespace morvex::base
