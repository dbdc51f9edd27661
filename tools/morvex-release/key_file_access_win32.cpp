#include <windows.h>
// After windows.h, whose types they use.
#include <aclapi.h>

#include "base/local_memory_win32.h"
#include "base/wide_text_win32.h"
#include "key_file_access.h"

namespace morvex::release_tool {
namespace {

constexpr ACCESS_MASK kReadOrChange = FILE_READ_DATA | FILE_WRITE_DATA | FILE_APPEND_DATA |
                                      WRITE_DAC | WRITE_OWNER | DELETE | GENERIC_READ |
                                      GENERIC_WRITE | GENERIC_ALL;

// Whether the broad group with this well-known SID gets read or change rights from the list.
bool grants_group(PACL dacl, WELL_KNOWN_SID_TYPE group) {
  BYTE sid[SECURITY_MAX_SID_SIZE];
  DWORD sid_size = sizeof sid;
  if (!CreateWellKnownSid(group, nullptr, sid, &sid_size)) return true;
  TRUSTEEW trustee{};
  BuildTrusteeWithSidW(&trustee, sid);
  ACCESS_MASK rights = 0;
  if (GetEffectiveRightsFromAclW(dacl, &trustee, &rights) != ERROR_SUCCESS) return true;
  return (rights & kReadOrChange) != 0;
}

}  // namespace

std::expected<void, std::string> check_key_file_is_private(const std::filesystem::path& path) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD error = GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                            nullptr, nullptr, &dacl, nullptr, &descriptor);
  const base::LocalMemory<void> owned(descriptor);
  const std::string name = base::to_utf8(path.native());
  if (error != ERROR_SUCCESS) {
    return std::unexpected("Cannot read the secret key: cannot read the access list of " + name +
                           " (os error " + std::to_string(error) + ")");
  }
  // No list at all lets everyone in.
  const bool open = dacl == nullptr || grants_group(dacl, WinWorldSid) ||
                    grants_group(dacl, WinBuiltinUsersSid) ||
                    grants_group(dacl, WinAuthenticatedUserSid);
  if (!open) return {};
  return std::unexpected(name + ": The secret key is open to other users. Run icacls \"" + name +
                         "\" /inheritance:r /grant:r \"%USERNAME%:F\" and try again.");
}

}  // namespace morvex::release_tool
