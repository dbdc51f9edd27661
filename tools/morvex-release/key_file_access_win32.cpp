#include <windows.h>
// After windows.h, whose types they use.
#include <aclapi.h>

#include "base/local_memory_win32.h"
#include "base/wide_text_win32.h"
#include "tools/morvex-release/key_file_access.h"

namespace morvex::release_tool {
namespace {

constexpr ACCESS_MASK kReadOrChange = FILE_READ_DATA | FILE_WRITE_DATA | FILE_APPEND_DATA |
                                      WRITE_DAC | WRITE_OWNER | DELETE | GENERIC_READ |
                                      GENERIC_WRITE | GENERIC_ALL;

bool is_well_known(PSID sid, WELL_KNOWN_SID_TYPE type) {
  return IsWellKnownSid(sid, type) != FALSE;
}

// Whether an entry of the list lets anyone but the owner, SYSTEM and the Administrators read or
// change the file. Entries that only pass on to children do not apply to a file. An allowing
// entry of a kind whose trustee is not read here counts as open.
bool opens_to_others(const ACE_HEADER& header, PSID owner) {
  if ((header.AceFlags & INHERIT_ONLY_ACE) != 0) return false;
  switch (header.AceType) {
    case ACCESS_ALLOWED_ACE_TYPE:
    case ACCESS_ALLOWED_CALLBACK_ACE_TYPE: {
      const auto& entry = reinterpret_cast<const ACCESS_ALLOWED_ACE&>(header);
      if ((entry.Mask & kReadOrChange) == 0) return false;
      const auto sid = const_cast<PSID>(static_cast<const void*>(&entry.SidStart));
      return !(owner != nullptr && EqualSid(sid, owner)) &&
             !is_well_known(sid, WinLocalSystemSid) &&
             !is_well_known(sid, WinBuiltinAdministratorsSid);
    }
    case ACCESS_ALLOWED_OBJECT_ACE_TYPE:
    case ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE:
    case ACCESS_ALLOWED_COMPOUND_ACE_TYPE:
      return (reinterpret_cast<const ACCESS_ALLOWED_ACE&>(header).Mask & kReadOrChange) != 0;
    default:
      return false;  // denying and audit entries open nothing
  }
}

bool open_to_others(PACL dacl, PSID owner) {
  // No list at all lets everyone in.
  if (dacl == nullptr) return true;
  for (DWORD index = 0; index < dacl->AceCount; ++index) {
    void* entry = nullptr;
    if (!GetAce(dacl, index, &entry)) return true;
    if (opens_to_others(*static_cast<const ACE_HEADER*>(entry), owner)) return true;
  }
  return false;
}

}  // namespace

std::expected<void, std::string> check_key_file_is_private(const std::filesystem::path& path) {
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD error = GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT,
                                            OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                            &owner, nullptr, &dacl, nullptr, &descriptor);
  const base::LocalMemory<void> owned(descriptor);
  const std::string name = base::to_utf8(path.native());
  if (error != ERROR_SUCCESS) {
    return std::unexpected("Cannot read the secret key: cannot read the access list of " + name +
                           " (os error " + std::to_string(error) + ")");
  }
  if (!open_to_others(dacl, owner)) return {};
  return std::unexpected(name + ": The secret key is open to other users. Run icacls \"" + name +
                         "\" /inheritance:r /grant:r \"%USERNAME%:F\" and try again.");
}

}  // namespace morvex::release_tool
