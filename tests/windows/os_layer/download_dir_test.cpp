/*
 * Checks the folder that create_download_dir makes for a downloaded package: its place and random
 * name, its removal along with its handle, who may access it, and the error when it cannot be
 * made. The fixture points TMP at a fresh TempDir, so a test can judge the result by what is in
 * that one folder. For the access test, current_user_sid and access_list copy SIDs out of Windows
 * structures into plain byte vectors that compare with ==.
 */
#include <windows.h>
// After windows.h, whose types it uses.
#include <aclapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "base/local_memory_win32.h"
#include "core/install/download.h"
#include "tests/support/base_path.h"
#include "tests/windows/os_layer/windows_test_support.h"

namespace morvex::core {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::TempDir;
using test::write_file;

// GetTempPathW takes the user's temporary folder from TMP first.
class DownloadDirInTemp : public ::testing::Test {
 protected:
  // Has to stay declared before tmp_, whose initializer reads temp_.path(); members are also
  // destroyed in reverse, so tmp_ ends while the folder still exists.
  TempDir temp_;
  ScopedEnv tmp_{L"TMP", temp_.path().native()};
};

TEST_F(DownloadDirInTemp, RandomlyNamedInTheUsersTemporaryFolder) {
  std::set<std::wstring> names;
  auto first = create_download_dir();
  // Made while the first handle is alive, so both folders exist at once and the second cannot
  // reuse a name that was freed.
  auto second = create_download_dir();
  ASSERT_TRUE(first.has_value()) << first.error();
  ASSERT_TRUE(second.has_value()) << second.error();
  for (const DownloadDir* dir : {&*first, &*second}) {
    // Compares the folders themselves, not their spelling, so a short 8.3 name or different case
    // in TMP does not fail the test.
    EXPECT_TRUE(fs::equivalent(test::to_std_path(dir->path()).parent_path(), temp_.path()))
        << test::to_std_path(dir->path());
    // regex_match covers the whole name: morvex-setup-a1B2c3 passes, while five or seven
    // characters after the last hyphen fail.
    EXPECT_TRUE(std::regex_match(test::to_std_path(dir->path()).filename().string(),
                                 std::regex("morvex-setup-[A-Za-z0-9]{6}")))
        << test::to_std_path(dir->path());
    EXPECT_TRUE(fs::is_directory(test::to_std_path(dir->path())));
    names.insert(test::to_std_path(dir->path()).filename().native());
  }
  EXPECT_EQ(names.size(), 2u);
}

TEST_F(DownloadDirInTemp, RemovedWithEverythingInIt) {
  {
    auto dir = create_download_dir();
    ASSERT_TRUE(dir.has_value()) << dir.error();
    fs::create_directories(test::to_std_path(dir->path()) / "nested" / "deeper");
    write_file(test::to_std_path(dir->path()) / "nested" / "deeper" / "file", "content");
    // The setup program may leave read-only files behind.
    const fs::path read_only = test::to_std_path(dir->path()) / "setup.exe";
    write_file(read_only, "content");
    // DeleteFileW refuses a read-only file, so a removal that ignores the attribute would leave
    // this file and the folders above it behind.
    ASSERT_TRUE(::SetFileAttributesW(read_only.c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(::SetFileAttributesW((test::to_std_path(dir->path()) / "nested").c_str(),
                                     FILE_ATTRIBUTE_READONLY));
  }
  // The inner scope has ended, so the handle is destroyed by now. Looking at the parent also
  // catches anything left beside the download folder.
  EXPECT_TRUE(fs::is_empty(temp_.path()));
}

TEST_F(DownloadDirInTemp, MovedHandleOwnsTheDirectory) {
  auto created = create_download_dir();
  ASSERT_TRUE(created.has_value()) << created.error();
  const fs::path path = test::to_std_path(created->path());
  {
    // created still holds a moved-from DownloadDir that lives until the test ends, so the folder's
    // disappearance after this scope must be the work of owner.
    const DownloadDir owner = std::move(*created);
    EXPECT_TRUE(fs::is_directory(path));
  }
  EXPECT_FALSE(fs::exists(path));
}

std::vector<std::byte> current_user_sid() {
  HANDLE token = nullptr;
  EXPECT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token));
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  // The first call, without a buffer, only reports the size needed; the second fills the buffer.
  std::vector<std::byte> user(size);
  EXPECT_TRUE(::GetTokenInformation(token, TokenUser, user.data(), size, &size));
  ::CloseHandle(token);
  // Points into the user buffer, so the SID's bytes are copied out before that buffer goes.
  const PSID sid = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
  const auto* bytes = static_cast<const std::byte*>(sid);
  return {bytes, bytes + ::GetLengthSid(sid)};
}

// The access list of a file or folder: whether it stands on its own, and its entries as
// (type, SID) pairs.
struct AccessList {
  bool is_protected = false;
  std::vector<std::pair<BYTE, std::vector<std::byte>>> entries;
};

AccessList access_list(const fs::path& path) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  EXPECT_EQ(::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                    nullptr, nullptr, &dacl, nullptr, &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  // dacl points into the descriptor, so this owner has to live until the loop below has copied the
  // entries.
  const base::LocalMemory<void> owned(descriptor);
  AccessList list;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  if (descriptor != nullptr && ::GetSecurityDescriptorControl(descriptor, &control, &revision)) {
    list.is_protected = (control & SE_DACL_PROTECTED) != 0;
  }
  // A null DACL in Windows lets everyone in. It comes out here as an empty list, which the entry
  // checks in the access test reject.
  if (dacl == nullptr) return list;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!::GetAce(dacl, i, &ace)) continue;
    // Plain allow and deny entries share this layout, so the cast serves both; the type is stored
    // so that a denial cannot pass for a grant.
    const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
    // SidStart is only the first DWORD of a SID of variable length; GetLengthSid gives its full
    // size.
    const auto* sid = reinterpret_cast<const std::byte*>(&allowed->SidStart);
    list.entries.emplace_back(
        allowed->Header.AceType,
        std::vector<std::byte>(sid, sid + ::GetLengthSid(const_cast<std::byte*>(sid))));
  }
  return list;
}

TEST_F(DownloadDirInTemp, OnlyTheUserMayEnterTheFolderOrWhatIsInIt) {
  const auto dir = create_download_dir();
  ASSERT_TRUE(dir.has_value()) << dir.error();
  const fs::path inside = test::to_std_path(dir->path()) / "setup.exe";
  // Written without an access list of its own, so on Windows the file shows whether the folder's
  // entry is passed down to what is created inside.
  write_file(inside, "package");
  const std::vector<std::byte> user = current_user_sid();

  for (const fs::path& path : {test::to_std_path(dir->path()), inside}) {
    SCOPED_TRACE(path.string());
    const AccessList list = access_list(path);
    // Wine reports an extra entry, made up from the Unix permissions of the file behind it,
    // whatever list the file was given; Windows keeps the list as given.
    if (test::running_under_wine()) {
      EXPECT_NE(std::ranges::find(list.entries, std::pair{BYTE{ACCESS_ALLOWED_ACE_TYPE}, user}),
                list.entries.end());
      continue;
    }
    // Fatal on a mismatch, because the next lines index entries[0].
    ASSERT_EQ(list.entries.size(), 1U);
    EXPECT_EQ(list.entries[0].first, ACCESS_ALLOWED_ACE_TYPE);
    EXPECT_EQ(list.entries[0].second, user);
  }
  // Nothing comes down from the temporary folder's own list (Wine keeps no such mark either).
  if (!test::running_under_wine()) {
    // Asked of the folder alone: the file inside is meant to inherit its entry.
    EXPECT_TRUE(access_list(test::to_std_path(dir->path())).is_protected);
  }
}

TEST(DownloadDir, AMissingTemporaryFolderGivesTheIoFailureText) {
  TempDir temp;
  // The folder "gone" is never created, and GetTempPathW does not check that the path exists, so
  // the failure comes from creating the download folder.
  const ScopedEnv tmp(L"TMP", (temp.path() / "gone").native());
  const auto dir = create_download_dir();
  ASSERT_FALSE(dir.has_value());
  // ERROR_PATH_NOT_FOUND
  EXPECT_TRUE(dir.error().ends_with(" (os error 3)")) << dir.error();
  // The missing folder was not created along the way, and nothing was put in its parent instead.
  EXPECT_TRUE(fs::is_empty(temp.path()));
}

}  // namespace
}  // namespace morvex::core
