#include "base/folder.h"

#include <utility>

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

}  // namespace morvex::base
