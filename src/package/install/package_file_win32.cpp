/*
 * Writes the package through a Win32 handle that keeps other writers out while it is open. The
 * file is created new, filled front to back, flushed and closed; discarding its contents rewinds
 * it for a fresh start. The write counters stay at zero here, since nothing is handed to early
 * writeback.
 */
#include <windows.h>

#include <algorithm>

#include "package/install/package_file.h"
#include "package/os/io_error.h"

namespace morvex {
namespace {

HANDLE native(std::intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

}  // namespace

std::expected<PackageFile, std::string> PackageFile::create_new(const std::filesystem::path& path) {
  // Others may read the file while it is written, but not write, rename or delete it.
  const HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::unexpected(last_io_error_text());
  return PackageFile(reinterpret_cast<std::intptr_t>(handle));
}

std::expected<void, std::string> PackageFile::write_all(std::span<const std::byte> bytes) {
  while (!bytes.empty()) {
    // WriteFile takes a 32-bit count, so a span longer than MAXDWORD goes out in several rounds.
    const auto request = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), MAXDWORD));
    DWORD written = 0;
    if (!::WriteFile(native(handle_), bytes.data(), request, &written, nullptr)) {
      return std::unexpected(last_io_error_text());
    }
    // Success with nothing written would otherwise repeat the same request forever.
    if (written == 0) return std::unexpected("failed to write whole buffer");
    bytes = bytes.subspan(written);
  }
  return {};
}

std::expected<void, std::string> PackageFile::discard_contents() {
  // SetEndOfFile cuts at the current position, so the pointer has to move to the start first.
  if (!::SetFilePointerEx(native(handle_), LARGE_INTEGER{}, nullptr, FILE_BEGIN) ||
      !::SetEndOfFile(native(handle_))) {
    return std::unexpected(last_io_error_text());
  }
  return {};
}

std::expected<void, std::string> PackageFile::flush_to_disk() {
  if (!::FlushFileBuffers(native(handle_))) return std::unexpected(last_io_error_text());
  return {};
}

void PackageFile::close() noexcept {
  if (handle_ == kInvalidHandle) return;
  ::CloseHandle(native(handle_));
  handle_ = kInvalidHandle;
}

}  // namespace morvex
