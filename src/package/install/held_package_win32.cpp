#include <windows.h>

#include <algorithm>

#include "package/install/held_package.h"
#include "package/os/io_error.h"

namespace morvex {
namespace {

HANDLE native(std::intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

}  // namespace

// Sharing read only: while this handle is open nobody can open the file to write it, nor rename
// or delete it. Starting the setup program only reads it, which the sharing allows.
std::expected<HeldPackage, std::string> HeldPackage::open(const std::filesystem::path& path) {
  const HANDLE handle =
      ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::unexpected(last_io_error_text());
  return HeldPackage(reinterpret_cast<std::intptr_t>(handle));
}

std::expected<std::size_t, std::string> HeldPackage::read(std::span<std::byte> buffer) {
  const auto request = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), MAXDWORD));
  DWORD count = 0;
  if (!::ReadFile(native(handle_), buffer.data(), request, &count, nullptr)) {
    return std::unexpected(last_io_error_text());
  }
  return count;
}

void HeldPackage::close() noexcept {
  if (handle_ == kInvalidHandle) return;
  ::CloseHandle(native(handle_));
  handle_ = kInvalidHandle;
}

}  // namespace morvex
