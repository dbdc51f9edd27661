/*
 * Moves the single system handle from one lock object to another, leaving kInvalidHandle behind so
 * that release() gives each handle back only once.
 */
#include "core/install/install_lock.h"

#include <utility>

namespace morvex::core {

InstallLock::InstallLock(InstallLock&& other) noexcept
    : handle_(std::exchange(other.handle_, kInvalidHandle)) {}

InstallLock& InstallLock::operator=(InstallLock&& other) noexcept {
  if (this != &other) {
    release();
    handle_ = std::exchange(other.handle_, kInvalidHandle);
  }
  return *this;
}

InstallLock::~InstallLock() {
  release();
}

}  // namespace morvex::core
