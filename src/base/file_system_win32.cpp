/*
 * Carries out the same file operations with the wide Win32 calls, converting paths from UTF-8 on
 * the way in and names back on the way out. Kind queries read file attributes, and folder creation
 * relies on them to walk up to an existing parent. Listing and tree removal share one search loop;
 * removal ignores failures, while the other operations return the text of the system error. Calls
 * that fill a path buffer are repeated with a larger one until the result fits.
 */
#include <windows.h>

#include <vector>

#include "base/file_system.h"
#include "base/io_error.h"
#include "base/owned.h"
#include "base/wide_text_win32.h"

namespace morvex::base {
namespace {

// FindFirstFileExW signals failure with INVALID_HANDLE_VALUE, not null, so the owning handle needs
// this as its empty value.
HANDLE no_search() {
  return INVALID_HANDLE_VALUE;
}
using FindHandle = OwnedHandle<HANDLE, ::FindClose, no_search>;

bool is_dot_entry(const wchar_t* name) {
  return name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
}

// Malformed names and unreachable drives or shares count as missing too, since nothing can be
// found there. In create_directories such a path is therefore not rejected by the kind check; the
// error comes from CreateDirectoryW instead.
bool is_missing(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return true;
    default:
      return false;
  }
}

// Calls `visit` with each entry's name; false when the folder cannot be listed.
template <class Visit>
bool for_each_entry(const std::wstring& folder, Visit&& visit) {
  // The opening call already delivers the first entry, hence the do loop: visit must run before
  // FindNextFileW overwrites the entry. The name passed to visit is valid only during that call,
  // so a visitor that keeps it must copy it.
  WIN32_FIND_DATAW entry{};
  const FindHandle find(::FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &entry,
                                           FindExSearchNameMatch, nullptr, 0));
  if (!find) return false;
  do {
    if (!is_dot_entry(entry.cFileName)) visit(entry.cFileName);
  } while (::FindNextFileW(find.get(), &entry));
  return true;
}

// Removes one entry of any kind, calling itself for the contents of a folder. Nothing is reported:
// an entry that cannot be deleted stays, and so do the folders above it, because RemoveDirectoryW
// takes only empty ones.
void remove_wide_tree(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  // DeleteFileW and RemoveDirectoryW refuse read-only entries.
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    ::SetFileAttributesW(path.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    ::DeleteFileW(path.c_str());
    return;
  }
  // A junction or directory symbolic link is removed as the link; its target is not entered.
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    // The search handle is closed when this call returns, before the folder itself is removed; an
    // open search could keep the folder in place.
    for_each_entry(path, [&path](const wchar_t* name) { remove_wide_tree(path + L"\\" + name); });
  }
  ::RemoveDirectoryW(path.c_str());
}

}  // namespace

std::expected<FileKind, std::string> file_kind(const Path& path) {
  const DWORD attributes = ::GetFileAttributesW(to_wide(path.text()).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    // Read at once, before another system call can replace the thread's last error.
    const DWORD error = ::GetLastError();
    if (is_missing(error)) return FileKind::missing;
    return std::unexpected(io_error_text(static_cast<int>(error)));
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return FileKind::directory;
  if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return FileKind::other;
  return FileKind::regular;
}

std::expected<FileKind, std::string> entry_kind(const Path& path) {
  const DWORD attributes = ::GetFileAttributesW(to_wide(path.text()).c_str());
  // Every reparse point counts as other, not only links and junctions. When the attributes cannot
  // be read, file_kind asks again and sorts the failure into missing or an error.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return FileKind::other;
  }
  return file_kind(path);
}

std::expected<void, std::string> create_directories(const Path& path) {
  const auto kind = file_kind(path);
  if (!kind) return std::unexpected(kind.error());
  if (*kind == FileKind::directory) return {};
  if (*kind != FileKind::missing) return std::unexpected(io_error_text(ERROR_DIRECTORY));
  const Path parent = path.parent();
  // As long as the parent is a different, non-empty path, it is made first, since CreateDirectoryW
  // creates only the last component. A failure higher up is returned unchanged and nothing below
  // it is tried.
  if (!parent.empty() && parent != path) {
    if (auto made = create_directories(parent); !made) return made;
  }
  // Another process may make it at the same time.
  if (!::CreateDirectoryW(to_wide(path.text()).c_str(), nullptr) &&
      ::GetLastError() != ERROR_ALREADY_EXISTS) {
    return std::unexpected(last_io_error_text());
  }
  return {};
}

std::expected<void, std::string> remove_file(const Path& path) {
  if (!::DeleteFileW(to_wide(path.text()).c_str())) return std::unexpected(last_io_error_text());
  return {};
}

std::expected<void, std::string> replace_file(const Path& from, const Path& to) {
  // Without MOVEFILE_COPY_ALLOWED a move to another volume fails instead of turning into a copy,
  // so both paths must be on the same volume.
  if (!::MoveFileExW(to_wide(from.text()).c_str(), to_wide(to.text()).c_str(),
                     MOVEFILE_REPLACE_EXISTING)) {
    return std::unexpected(last_io_error_text());
  }
  return {};
}

// Not the C++ library's remove_all: libstdc++ on Windows sees a junction as a plain directory and
// would empty its target.
void remove_tree(const Path& path) {
  remove_wide_tree(to_wide(path.text()));
}

std::expected<std::vector<std::string>, std::string> directory_names(const Path& path) {
  std::vector<std::string> names;
  if (!for_each_entry(to_wide(path.text()),
                      [&names](const wchar_t* name) { names.push_back(to_utf8(name)); })) {
    return std::unexpected(last_io_error_text());
  }
  return names;
}

std::expected<Path, std::string> current_directory() {
  std::vector<wchar_t> buffer(MAX_PATH + 1);
  for (;;) {
    const DWORD length = ::GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (length == 0) return std::unexpected(last_io_error_text());
    // A result longer than the buffer is the size needed, terminator included.
    if (length < buffer.size()) return Path(to_utf8(std::wstring_view(buffer.data(), length)));
    // For a folder path of 300 characters the first call, with 261 places, returns 301. The buffer
    // grows to 301, the next call returns 300 without the terminator, and 300 < 301 accepts it.
    // Looping also covers a current folder that changes to a longer one between the calls.
    buffer.resize(length);
  }
}

// Absolute paths go through the system call as well, so C:\a\..\b comes back as C:\b. The work is
// done on the text alone: the path need not exist.
std::expected<Path, std::string> absolute_path(const Path& path) {
  if (path.empty()) return std::unexpected(io_error_text(ERROR_INVALID_PARAMETER));
  const std::wstring wide = to_wide(path.text());
  std::vector<wchar_t> buffer(MAX_PATH + 1);
  for (;;) {
    const DWORD length =
        ::GetFullPathNameW(wide.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    if (length == 0) return std::unexpected(last_io_error_text());
    // A result longer than the buffer is the size needed, terminator included.
    if (length < buffer.size()) return Path(to_utf8(std::wstring_view(buffer.data(), length)));
    buffer.resize(length);
  }
}

std::expected<Path, std::string> temp_directory() {
  std::vector<wchar_t> buffer(MAX_PATH + 1);
  for (;;) {
    // Follows the same length rule as current_directory. The system takes the folder from the
    // environment and does not check that it exists.
    const DWORD length = ::GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (length == 0) return std::unexpected(last_io_error_text());
    if (length < buffer.size()) return Path(to_utf8(std::wstring_view(buffer.data(), length)));
    buffer.resize(length);
  }
}

}  // namespace morvex::base
