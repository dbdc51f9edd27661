#include <windows.h>

#include <algorithm>
#include <string>

#include "base/io_error.h"
#include "base/local_memory_win32.h"
#include "base/native_file.h"
#include "base/wide_text_win32.h"

namespace morvex::base {
namespace {

// The class keeps the handle as an integer; INVALID_HANDLE_VALUE is -1 in that form, the same as
// kInvalidHandle.
HANDLE native(std::intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

// Only a file on a disk is read: a pipe, a console or another device could wait for good, and a
// link opened as itself (FILE_FLAG_OPEN_REPARSE_POINT) is refused, not followed.
std::expected<std::intptr_t, std::string> open_regular_to_read(const Path& path, DWORD share,
                                                               DWORD flags) {
  const HANDLE handle = ::CreateFileW(to_wide(path.text()).c_str(), GENERIC_READ, share, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::unexpected(last_io_error_text());
  KernelHandle owned(handle);
  if (::GetFileType(handle) != FILE_TYPE_DISK) {
    return std::unexpected(std::string("a device, not a regular file"));
  }
  BY_HANDLE_FILE_INFORMATION information{};
  if (!::GetFileInformationByHandle(handle, &information)) {
    return std::unexpected(last_io_error_text());
  }
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return std::unexpected(std::string("a link, not a regular file"));
  }
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return std::unexpected(std::string("a folder, not a regular file"));
  }
  return reinterpret_cast<std::intptr_t>(owned.release());
}

}  // namespace

// The mode is the folder's to give on Windows: a new file inherits the folder's access list.
std::expected<NativeFile, std::string> NativeFile::create_new(const Path& path, FileMode) {
  // Others may read the file while it is written, but not write, rename or delete it. CREATE_NEW
  // also refuses a link or junction planted at the path.
  const HANDLE handle =
      ::CreateFileW(to_wide(path.text()).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::unexpected(last_io_error_text());
  return NativeFile(reinterpret_cast<std::intptr_t>(handle));
}

// Sharing read only: while this handle is open nobody can open the file to write it, nor rename
// or delete it. Starting the setup program only reads it, which the sharing allows.
std::expected<NativeFile, std::string> NativeFile::open_held(const Path& path) {
  auto handle = open_regular_to_read(path, FILE_SHARE_READ,
                                     FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OPEN_REPARSE_POINT);
  if (!handle) return std::unexpected(std::move(handle.error()));
  return NativeFile(*handle);
}

// Shared as the C runtime shares the files it opens: readers and writers alike.
std::expected<NativeFile, std::string> NativeFile::open_to_read(const Path& path) {
  auto handle = open_regular_to_read(path, FILE_SHARE_READ | FILE_SHARE_WRITE, 0);
  if (!handle) return std::unexpected(std::move(handle.error()));
  return NativeFile(*handle);
}

std::expected<std::size_t, std::string> NativeFile::read(std::span<std::byte> buffer) {
  // ReadFile counts in 32 bits, so a larger span is cut to MAXDWORD instead of wrapping, and the
  // caller gets a short read. An empty span gives 0 as well, which looks like the end of the file.
  const auto request = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), MAXDWORD));
  DWORD count = 0;
  if (!::ReadFile(native(handle_), buffer.data(), request, &count, nullptr)) {
    return std::unexpected(last_io_error_text());
  }
  return count;
}

std::expected<void, std::string> NativeFile::write_all(std::span<const std::byte> bytes) {
  while (!bytes.empty()) {
    // Cut to what WriteFile can count: 5 GiB goes out as 4294967295 bytes and then 1073741825, if
    // each write takes all it is given.
    const auto request = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), MAXDWORD));
    DWORD written = 0;
    if (!::WriteFile(native(handle_), bytes.data(), request, &written, nullptr)) {
      return std::unexpected(last_io_error_text());
    }
    // A write that succeeds without progress would otherwise repeat forever.
    if (written == 0) return std::unexpected("failed to write whole buffer");
    bytes = bytes.subspan(written);
  }
  return {};
}

std::expected<void, std::string> NativeFile::discard_contents() {
  // The order matters: SetEndOfFile cuts the file at the current position, so moving to the start
  // first is what empties it.
  if (!::SetFilePointerEx(native(handle_), LARGE_INTEGER{}, nullptr, FILE_BEGIN) ||
      !::SetEndOfFile(native(handle_))) {
    return std::unexpected(last_io_error_text());
  }
  return {};
}

std::expected<void, std::string> NativeFile::flush_to_disk() {
  // FlushFileBuffers needs write access, so this fails on a file from open_held or open_to_read.
  if (!::FlushFileBuffers(native(handle_))) return std::unexpected(last_io_error_text());
  return {};
}

void NativeFile::close() noexcept {
  if (handle_ == kInvalidHandle) return;
  ::CloseHandle(native(handle_));
  // A second close must do nothing, since the system may reuse the value for another object.
  handle_ = kInvalidHandle;
}

}  // namespace morvex::base
