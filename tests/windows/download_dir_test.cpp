#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>

#include "download.h"
#include "windows_test_support.h"

namespace morvex {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::TempDir;
using test::write_file;

// GetTempPathW takes the user's temporary folder from TMP first.
class DownloadDirInTemp : public ::testing::Test {
 protected:
  TempDir temp_;
  ScopedEnv tmp_{L"TMP", temp_.path().native()};
};

TEST_F(DownloadDirInTemp, RandomlyNamedInTheUsersTemporaryFolder) {
  std::set<std::wstring> names;
  auto first = create_download_dir();
  auto second = create_download_dir();
  ASSERT_TRUE(first.has_value()) << first.error();
  ASSERT_TRUE(second.has_value()) << second.error();
  for (const DownloadDir* dir : {&*first, &*second}) {
    EXPECT_TRUE(fs::equivalent(dir->path().parent_path(), temp_.path())) << dir->path();
    EXPECT_TRUE(std::regex_match(dir->path().filename().string(),
                                 std::regex("morvex-setup-[A-Za-z0-9]{6}")))
        << dir->path();
    EXPECT_TRUE(fs::is_directory(dir->path()));
    names.insert(dir->path().filename().native());
  }
  EXPECT_EQ(names.size(), 2u);
}

TEST_F(DownloadDirInTemp, RemovedWithEverythingInIt) {
  {
    auto dir = create_download_dir();
    ASSERT_TRUE(dir.has_value()) << dir.error();
    fs::create_directories(dir->path() / "nested" / "deeper");
    write_file(dir->path() / "nested" / "deeper" / "file", "content");
    // The setup program may leave read-only files behind.
    const fs::path read_only = dir->path() / "setup.exe";
    write_file(read_only, "content");
    ASSERT_TRUE(::SetFileAttributesW(read_only.c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(::SetFileAttributesW((dir->path() / "nested").c_str(), FILE_ATTRIBUTE_READONLY));
  }
  EXPECT_TRUE(fs::is_empty(temp_.path()));
}

TEST_F(DownloadDirInTemp, MovedHandleOwnsTheDirectory) {
  auto created = create_download_dir();
  ASSERT_TRUE(created.has_value()) << created.error();
  const fs::path path = created->path();
  {
    const DownloadDir owner = std::move(*created);
    EXPECT_TRUE(fs::is_directory(path));
  }
  EXPECT_FALSE(fs::exists(path));
}

TEST(DownloadDir, AMissingTemporaryFolderGivesTheIoFailureText) {
  TempDir temp;
  const ScopedEnv tmp(L"TMP", (temp.path() / "gone").native());
  const auto dir = create_download_dir();
  ASSERT_FALSE(dir.has_value());
  // ERROR_PATH_NOT_FOUND
  EXPECT_TRUE(dir.error().ends_with(" (os error 3)")) << dir.error();
  EXPECT_TRUE(fs::is_empty(temp.path()));
}

}  // namespace
}  // namespace morvex
