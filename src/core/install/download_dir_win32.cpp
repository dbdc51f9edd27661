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
#include "base/process_user_win32.h"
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

// An access list of one entry, full access for the user, passed on to everything inside, and none
// of the temporary folder's own entries: nobody else, administrators included, gets in. Specific
// rights, since generic ones on an inherited entry are split into two.
std::expected<void, PrivateDirFailure> create_private_dir(const base::Path& path) {
  const auto failed = [] {
    const bool taken = ::GetLastError() == ERROR_ALREADY_EXISTS;
    return std::unexpected(PrivateDirFailure{base::last_io_error_text(), taken});
  };
  const auto user = base::ProcessUser::of_this_process();
  if (!user) return std::unexpected(PrivateDirFailure{user.error(), false});
  const PSID sid = user->sid();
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
    return failed();
  }
  SECURITY_ATTRIBUTES attributes{sizeof attributes, &descriptor, FALSE};
  if (!::CreateDirectoryW(base::to_wide(path.text()).c_str(), &attributes)) return failed();
  return {};
}

}  // namespace morvex::core
