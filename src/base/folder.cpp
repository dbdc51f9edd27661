#include "base/folder.h"

#include <utility>

#include "base/io_error.h"

namespace morvex::base {

Folder::Folder(Folder&& other) noexcept
    : path_(std::move(other.path_)),
      handle_(std::exchange(other.handle_, NativeFile::kInvalidHandle)) {}

Folder& Folder::operator=(Folder&& other) noexcept {
  if (this != &other) {
    close();
    path_ = std::move(other.path_);
    handle_ = std::exchange(other.handle_, NativeFile::kInvalidHandle);
  }
  return *this;
}

Folder::~Folder() {
  close();
}

std::unexpected<std::string> Folder::failure(const Path& path, std::string_view doing) {
  return std::unexpected("cannot " + std::string(doing) + " " + path.text() + ": " +
                         last_io_error_text());
}

}  // namespace morvex::base
