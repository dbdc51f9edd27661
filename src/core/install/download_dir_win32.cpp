#include <windows.h>
// windows.h first: bcrypt.h and winternl.h depend on its types.
#include <bcrypt.h>
#include <winternl.h>

#include <climits>
#include <cstddef>
#include <expected>
#include <string>
#include <vector>

#include "base/io_error.h"
#include "base/wide_text_win32.h"
#include "core/install/download_dir_platform.h"

namespace morvex::core {

std::expected<void, std::string> fill_random(std::span<unsigned char> bytes) {
  if (bytes.size() > ULONG_MAX)
    return std::unexpected(base::io_error_text(ERROR_INVALID_PARAMETER));
  const NTSTATUS status = ::BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(bytes.size()),
                                            BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  if (!BCRYPT_SUCCESS(status)) {
    return std::unexpected(base::io_error_text(static_cast<int>(::RtlNtStatusToDosError(status))));
  }
  return {};
}

// The user this process runs as, as a SID inside the returned buffer.
std::expected<std::vector<std::byte>, int> current_user() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
    return std::unexpected(static_cast<int>(::GetLastError()));
  }
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<std::byte> user(size);
  const bool read = size > 0 && ::GetTokenInformation(token, TokenUser, user.data(), size, &size);
  const int error = read ? 0 : static_cast<int>(::GetLastError());
  ::CloseHandle(token);
  if (!read) return std::unexpected(error);
  return user;
}

// An access list of one entry, full access for the user, passed on to everything inside, and none
// of the temporary folder's own entries: nobody else, administrators included, gets in. Specific
// rights, since generic ones on an inherited entry are split into two.
int create_private_dir(const base::Path& path) {
  const auto user = current_user();
  if (!user) return user.error();
  const PSID sid = reinterpret_cast<const TOKEN_USER*>(user->data())->User.Sid;
  const DWORD acl_size =
      sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + ::GetLengthSid(sid);
  std::vector<std::byte> acl_bytes(acl_size);
  auto* acl = reinterpret_cast<PACL>(acl_bytes.data());
  SECURITY_DESCRIPTOR descriptor{};
  if (!::InitializeAcl(acl, acl_size, ACL_REVISION) ||
      !::AddAccessAllowedAceEx(acl, ACL_REVISION, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE,
                               FILE_ALL_ACCESS, sid) ||
      !::InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
      !::SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE) ||
      !::SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
    return static_cast<int>(::GetLastError());
  }
  SECURITY_ATTRIBUTES attributes{sizeof attributes, &descriptor, FALSE};
  return ::CreateDirectoryW(base::to_wide(path.text()).c_str(), &attributes)
             ? 0
             : static_cast<int>(::GetLastError());
}

bool is_name_taken(int os_error) {
  return os_error == ERROR_ALREADY_EXISTS;
}

}  // namespace morvex::core
