// The secret-key privacy check against access lists set on real files: only the owner, SYSTEM
// and the Administrators may read or change a private key.
#include "tools/morvex-release/key_file_access.h"

#include <windows.h>
// After windows.h, whose types they use.
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "base/local_memory_win32.h"
#include "tests/windows/os_layer/windows_test_support.h"

namespace morvex::release_tool {
namespace {

namespace fs = std::filesystem;

using Sid = std::array<BYTE, SECURITY_MAX_SID_SIZE>;

// The array has room for the largest SID, so a Sid can be copied as a plain value whatever its
// real length. CreateWellKnownSid reads size as the capacity and overwrites it with the length
// used.
Sid well_known(WELL_KNOWN_SID_TYPE type) {
  Sid sid{};
  DWORD size = sizeof sid;
  EXPECT_TRUE(CreateWellKnownSid(type, nullptr, sid.data(), &size)) << GetLastError();
  return sid;
}

Sid current_user() {
  Sid sid{};
  HANDLE token = nullptr;
  EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) << GetLastError();
  const base::KernelHandle owned(token);
  // Room for the structure and the largest SID behind it, so one call is enough without asking for
  // the size first.
  std::array<BYTE, sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE> buffer{};
  DWORD size = 0;
  EXPECT_TRUE(GetTokenInformation(token, TokenUser, buffer.data(), sizeof buffer, &size))
      << GetLastError();
  const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
  // User.Sid points into buffer, which ends with this function, so the SID itself is copied out.
  EXPECT_TRUE(CopySid(sizeof sid, sid.data(), user->User.Sid)) << GetLastError();
  return sid;
}

struct Entry {
  Sid sid;
  DWORD rights;
  ACCESS_MODE mode = GRANT_ACCESS;
};

// Gives path exactly these entries, none inherited from its folder.
void set_entries(const fs::path& path, std::vector<Entry> entries) {
  std::vector<EXPLICIT_ACCESSW> explicit_entries;
  for (Entry& entry : entries) {
    EXPLICIT_ACCESSW access{};
    access.grfAccessPermissions = entry.rights;
    access.grfAccessMode = entry.mode;
    access.grfInheritance = NO_INHERITANCE;
    // The trustee keeps a pointer to the SID, not a copy. That is why the loop takes each entry by
    // reference, and why entries must stay alive until SetEntriesInAclW has returned.
    BuildTrusteeWithSidW(&access.Trustee, entry.sid.data());
    explicit_entries.push_back(access);
  }
  PACL acl = nullptr;
  // With no old list to merge into, the new one holds only these entries. A failed ASSERT leaves
  // this helper but not the test that called it.
  ASSERT_EQ(SetEntriesInAclW(static_cast<ULONG>(explicit_entries.size()), explicit_entries.data(),
                             nullptr, &acl),
            static_cast<DWORD>(ERROR_SUCCESS));
  // SetEntriesInAclW allocates the list and leaves freeing it to the caller.
  const base::LocalMemory<ACL> owned(acl);
  std::wstring name = path.native();
  // The PROTECTED flag stops the folder's inheritable entries from being added; without it the
  // temporary folder's own permissions would mix into every case.
  ASSERT_EQ(SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
                                  DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                  nullptr, nullptr, acl, nullptr),
            static_cast<DWORD>(ERROR_SUCCESS));
}

// The file's access list as the system reads it back, in the security descriptor language.
std::wstring access_list_text(const fs::path& path) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
    // An empty text contains no entry, so the caller treats a failed read like a list that was not
    // kept.
    return {};
  }
  // The list lies inside the descriptor, so freeing the descriptor covers both.
  const base::LocalMemory<void> owned(descriptor);
  LPWSTR text = nullptr;
  if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(
          descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr)) {
    return {};
  }
  const base::LocalMemory<wchar_t> owned_text(text);
  // The returned string is built from text before owned_text frees it.
  return text;
}

TEST(KeyFileAccess, OnlyTheOwnerSystemAndAdministratorsMayReadOrChangeTheKey) {
  test::TempDir temp;
  const fs::path key = temp.path() / "release.key";
  test::write_file(key, "untrusted comment: test key\n");
  const Sid owner = current_user();
  const Sid system = well_known(WinLocalSystemSid);
  const Sid administrators = well_known(WinBuiltinAdministratorsSid);
  const Entry kept_private[] = {
      {owner, FILE_ALL_ACCESS}, {system, FILE_ALL_ACCESS}, {administrators, FILE_ALL_ACCESS}};
  const struct {
    const char* name;
    std::vector<Entry> extra;
    // True when the check must refuse the file. Reading or writing the data counts, even for one
    // extra group; seeing the attributes does not, and neither does an entry that denies.
    bool open;
  } cases[] = {
      {"owner, SYSTEM and Administrators only", {}, false},
      {"Everyone may read", {{well_known(WinWorldSid), FILE_GENERIC_READ}}, true},
      {"Users may read", {{well_known(WinBuiltinUsersSid), FILE_GENERIC_READ}}, true},
      {"Guests may read", {{well_known(WinBuiltinGuestsSid), FILE_READ_DATA}}, true},
      {"Backup Operators may change",
       {{well_known(WinBuiltinBackupOperatorsSid), FILE_WRITE_DATA}},
       true},
      {"Guests may only see the attributes",
       {{well_known(WinBuiltinGuestsSid), FILE_READ_ATTRIBUTES}},
       false},
      {"Everyone is denied", {{well_known(WinWorldSid), FILE_ALL_ACCESS, DENY_ACCESS}}, false},
  };
  // Wine keeps no access list of its own on a file: it reads one back made from the file's Unix
  // permissions, which cannot name Guests.
  set_entries(key, {{owner, FILE_ALL_ACCESS}, {well_known(WinBuiltinGuestsSid), FILE_READ_DATA}});
  // An entry is written like (A;;rights;;;BG): the last field is the account, BG for the Guests,
  // and the two fields before it are empty for files.
  const bool kept = access_list_text(key).find(L";;;BG)") != std::wstring::npos;
  // Only Wine may skip. On Windows a missing entry means that set_entries did not work, and the
  // assertion below fails.
  if (!kept && test::running_under_wine()) {
    GTEST_SKIP() << "Wine does not keep the access list set on a file";
  }
  ASSERT_TRUE(kept) << "the access list did not stick";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts again from the three private entries, and set_entries replaces the whole
    // list, so nothing carries over from the case before.
    std::vector<Entry> entries(std::begin(kept_private), std::end(kept_private));
    entries.insert(entries.end(), c.extra.begin(), c.extra.end());
    set_entries(key, entries);

    const auto checked = check_key_file_is_private(key);

    EXPECT_EQ(!checked.has_value(), c.open);
    // The text is checked too, so that a refusal for another reason, such as a list that could not
    // be read, does not pass as the expected one.
    if (!checked) {
      EXPECT_NE(checked.error().find("The secret key is open to other users."), std::string::npos)
          << checked.error();
    }
  }
}

}  // namespace
}  // namespace morvex::release_tool
