/*
 * Moves the file handle together with its write counters and resets the source, so that a single
 * object closes the handle.
 */
#include "package/install/package_file.h"

#include <utility>

namespace morvex {

PackageFile::PackageFile(PackageFile&& other) noexcept
    : handle_(std::exchange(other.handle_, kInvalidHandle)),
      written_(std::exchange(other.written_, 0)),
      written_back_(std::exchange(other.written_back_, 0)) {}

PackageFile& PackageFile::operator=(PackageFile&& other) noexcept {
  if (this != &other) {
    // Closes the file already owned, whose handle would otherwise leak.
    close();
    handle_ = std::exchange(other.handle_, kInvalidHandle);
    written_ = std::exchange(other.written_, 0);
    written_back_ = std::exchange(other.written_back_, 0);
  }
  return *this;
}

PackageFile::~PackageFile() {
  close();
}

}  // namespace morvex
