/*
 * Gives a file handle one owner: a move leaves kInvalidHandle behind, and destruction calls
 * close().
 */
#include "package_file.h"

#include <utility>

namespace morvex {

PackageFile::PackageFile(PackageFile&& other) noexcept
    : handle_(std::exchange(other.handle_, kInvalidHandle)) {}

PackageFile& PackageFile::operator=(PackageFile&& other) noexcept {
  if (this != &other) {
    // Without this the handle held so far would leak.
    close();
    handle_ = std::exchange(other.handle_, kInvalidHandle);
  }
  return *this;
}

PackageFile::~PackageFile() {
  close();
}

}  // namespace morvex
