#include <windows.h>

#include "base/folder.h"
#include "base/io_error.h"
#include "base/wide_text_win32.h"

namespace morvex::base {
namespace {

HANDLE native(NativeFile::NativeHandle handle) {
  return reinterpret_cast<HANDLE>(handle);
}

bool is_missing(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// A folder itself, not a junction or link there nor a file.
std::expected<void, std::string> check_plain_folder(HANDLE handle, const Path& path) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (!::GetFileInformationByHandle(handle, &information)) {
    return std::unexpected("cannot read " + path.text() + ": " + last_io_error_text());
  }
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return std::unexpected(path.text() + " is a link; refusing to follow it");
  }
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return std::unexpected(path.text() + " is not a folder");
  }
  return {};
}

}  // namespace

// The access list of the folder decides who may write it, as Windows gives it to the new folders.
std::expected<Folder, std::string> Folder::make(const Path& path) {
  if (auto made = create_directories(path); !made) {
    return std::unexpected("cannot create " + path.text() + ": " + made.error());
  }
  const HANDLE handle = ::CreateFileW(to_wide(path.text()).c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return failure(path, "open");
  return Folder(path, reinterpret_cast<NativeFile::NativeHandle>(handle));
}

std::expected<Folder, std::string> Folder::make_child(const std::string& name) const {
  const Path path = path_ / name;
  if (!::CreateDirectoryW(to_wide(path.text()).c_str(), nullptr) &&
      ::GetLastError() != ERROR_ALREADY_EXISTS) {
    return failure(path, "create");
  }
  auto child = existing_child(name);
  if (!child) return std::unexpected(std::move(child.error()));
  if (!*child) return failure(path, "open");
  return std::move(**child);
}

std::expected<std::optional<Folder>, std::string> Folder::existing_child(
    const std::string& name) const {
  const Path path = path_ / name;
  if (::GetFileAttributesW(to_wide(path.text()).c_str()) == INVALID_FILE_ATTRIBUTES &&
      is_missing(::GetLastError())) {
    return std::nullopt;
  }
  // The folder itself, never what a junction or link there points to. Held without delete
  // sharing, so that it cannot be renamed or removed (and a junction put in its place) while used.
  const HANDLE handle = ::CreateFileW(
      to_wide(path.text()).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return failure(path, "open");
  Folder child(path, reinterpret_cast<NativeFile::NativeHandle>(handle));
  if (auto plain = check_plain_folder(handle, path); !plain) {
    return std::unexpected(std::move(plain.error()));
  }
  return child;
}

std::expected<FileKind, std::string> Folder::kind(const std::string& name) const {
  const DWORD attributes = ::GetFileAttributesW(to_wide((path_ / name).text()).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    if (is_missing(::GetLastError())) return FileKind::missing;
    return failure(path_ / name, "read");
  }
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return FileKind::other;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return FileKind::directory;
  return FileKind::regular;
}

std::expected<NativeFile, std::string> Folder::create_new(const std::string& name,
                                                          FileMode mode) const {
  auto file = NativeFile::create_new(path_ / name, mode);
  if (!file) return std::unexpected("cannot create " + (path_ / name).text() + ": " + file.error());
  return file;
}

std::expected<NativeFile, std::string> Folder::open_held(const std::string& name) const {
  const Path path = path_ / name;
  const HANDLE handle = ::CreateFileW(
      to_wide(path.text()).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return failure(path, "open");
  NativeFile file = adopt(reinterpret_cast<NativeFile::NativeHandle>(handle));
  BY_HANDLE_FILE_INFORMATION information{};
  if (!::GetFileInformationByHandle(handle, &information)) return failure(path, "read");
  if ((information.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) !=
          0 ||
      ::GetFileType(handle) != FILE_TYPE_DISK) {
    return std::unexpected(path.text() + " is not a file");
  }
  return file;
}

std::expected<void, std::string> Folder::remove(const std::string& name) const {
  if (!::DeleteFileW(to_wide((path_ / name).text()).c_str()) && !is_missing(::GetLastError())) {
    return failure(path_ / name, "remove");
  }
  return {};
}

// The held file was opened without delete sharing, so nobody renamed another file in its place;
// it is closed, as a file open without that sharing cannot be renamed.
std::expected<void, std::string> Folder::rename(const std::string& from, const std::string& to,
                                                NativeFile held) const {
  held.close();
  if (!::MoveFileExW(to_wide((path_ / from).text()).c_str(), to_wide((path_ / to).text()).c_str(),
                     MOVEFILE_REPLACE_EXISTING)) {
    return failure(path_ / from, "rename");
  }
  return {};
}

void Folder::close() noexcept {
  if (handle_ == NativeFile::kInvalidHandle) return;
  ::CloseHandle(native(handle_));
  handle_ = NativeFile::kInvalidHandle;
}

}  // namespace morvex::base
