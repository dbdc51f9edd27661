/*
 * Passes the open handle from one owner to the next, leaving the source invalid so that it is
 * closed once.
 */
#include "package/install/held_package.h"

#include <utility>

namespace morvex {

HeldPackage::HeldPackage(HeldPackage&& other) noexcept
    : handle_(std::exchange(other.handle_, kInvalidHandle)) {}

HeldPackage& HeldPackage::operator=(HeldPackage&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, kInvalidHandle);
  }
  return *this;
}

HeldPackage::~HeldPackage() {
  close();
}

}  // namespace morvex
