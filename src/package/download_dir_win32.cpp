#include <windows.h>
// windows.h first: bcrypt.h and winternl.h depend on its types.
#include <bcrypt.h>
#include <winternl.h>

#include <climits>
#include <vector>

#include "download_dir_platform.h"
#include "io_error.h"

namespace morvex {

std::expected<std::filesystem::path, std::string> user_temp_dir() {
  std::vector<wchar_t> buffer(MAX_PATH + 1);
  for (;;) {
    const DWORD length = ::GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (length == 0) return std::unexpected(last_io_error_text());
    // A result longer than the buffer is the size needed, terminator included.
    if (length < buffer.size()) return std::filesystem::path(std::wstring(buffer.data(), length));
    buffer.resize(length);
  }
}

std::expected<void, std::string> fill_random(std::span<unsigned char> bytes) {
  if (bytes.size() > ULONG_MAX) return std::unexpected(io_error_text(ERROR_INVALID_PARAMETER));
  const NTSTATUS status = ::BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(bytes.size()),
                                            BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  if (!BCRYPT_SUCCESS(status)) {
    return std::unexpected(io_error_text(static_cast<int>(::RtlNtStatusToDosError(status))));
  }
  return {};
}

// The new directory inherits the ACL of the user's own temporary folder, which only that user
// (and administrators) may enter.
int create_private_dir(const std::filesystem::path& path) {
  return ::CreateDirectoryW(path.c_str(), nullptr) ? 0 : static_cast<int>(::GetLastError());
}

bool is_name_taken(int os_error) {
  return os_error == ERROR_ALREADY_EXISTS;
}

}  // namespace morvex
