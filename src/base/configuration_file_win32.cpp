/*
 * Opens a file by its wide name, checks type and size on the handle, and gathers the bytes until a
 * read returns none; a failure at any step gives nullopt, not partial contents.
 */
#include <windows.h>

#include <array>

#include "base/configuration_file.h"
#include "base/local_memory_win32.h"
#include "base/wide_text_win32.h"

namespace morvex::base {
std::optional<std::string> read_configuration_file(const Path& path, std::uintmax_t max_bytes) {
  // Full sharing: an editor or an update holding the file open does not hide it from us.
  const HANDLE opened = ::CreateFileW(to_wide(path.text()).c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return std::nullopt;
  // Wrapped only after the check above, since KernelHandle must not hold INVALID_HANDLE_VALUE.
  const base::KernelHandle file(opened);
  LARGE_INTEGER size{};
  if (::GetFileType(opened) != FILE_TYPE_DISK || !::GetFileSizeEx(opened, &size) ||
      static_cast<std::uintmax_t>(size.QuadPart) > max_bytes) {
    return std::nullopt;
  }
  std::string contents;
  std::array<char, 64 * 1024> buffer{};
  for (;;) {
    DWORD count = 0;
    if (!::ReadFile(opened, buffer.data(), static_cast<DWORD>(buffer.size()), &count, nullptr)) {
      return std::nullopt;
    }
    if (count == 0) return contents;
    // Writers are admitted, so the file may grow after the size check; the limit is held against
    // the bytes really read.
    if (contents.size() + count > max_bytes) return std::nullopt;
    contents.append(buffer.data(), count);
  }
}

}  // namespace morvex::base
