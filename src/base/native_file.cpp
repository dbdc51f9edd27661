/*
 * Passes an open file from one object to another; the source is left with the invalid handle, on
 * which close does nothing, so the file is closed once.
 */
#include "base/native_file.h"

#include <utility>

namespace morvex::base {

NativeFile::NativeFile(NativeFile&& other) noexcept
    : handle_(std::exchange(other.handle_, kInvalidHandle)),
      written_(std::exchange(other.written_, 0)),
      written_back_(std::exchange(other.written_back_, 0)) {}

NativeFile& NativeFile::operator=(NativeFile&& other) noexcept {
  if (this != &other) {
    // The file held so far is closed before its handle is overwritten.
    close();
    handle_ = std::exchange(other.handle_, kInvalidHandle);
    written_ = std::exchange(other.written_, 0);
    written_back_ = std::exchange(other.written_back_, 0);
  }
  return *this;
}

NativeFile::~NativeFile() {
  close();
}

}  // namespace morvex::base
