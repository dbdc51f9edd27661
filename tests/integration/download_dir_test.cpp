/*
 * Checks the life of the directory that create_download_dir makes: where it is placed, how it is
 * named and protected, and when it goes. Each test sets or clears TMPDIR first, because the
 * location is taken from it, with /tmp as the fallback. The returned handle owns the directory, so
 * the tests end its scope in an inner block and then look at the disk. Failures come back as text
 * in the result, which is compared word for word.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <vector>

#include "core/install/download.h"
#include "tests/support/base_path.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace morvex::core {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::TempDir;

// directory_iterator gives no fixed order, so compare the result only when it holds at most one
// entry, as the tests here do.
std::vector<fs::path> entries(const fs::path& folder) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(folder))
    found.push_back(entry.path());
  return found;
}

TEST(DownloadDir, PrivateRandomlyNamedDirectoryInTmpdirRemovedWithItsContents) {
  TempDir temp;
  ScopedEnv tmpdir("TMPDIR", temp.path().string());

  std::set<std::string> names;
  {
    auto first = create_download_dir();
    auto second = create_download_dir();
    ASSERT_TRUE(first.has_value()) << first.error();
    ASSERT_TRUE(second.has_value()) << second.error();
    for (const DownloadDir* dir : {&*first, &*second}) {
      EXPECT_EQ(test::to_std_path(dir->path()).parent_path(), temp.path());
      EXPECT_TRUE(std::regex_match(test::to_std_path(dir->path()).filename().string(),
                                   std::regex("morvex-setup-[A-Za-z0-9]{6}")))
          << test::to_std_path(dir->path());
      // Compares the full mode, so it must be exactly 0700.
      EXPECT_EQ(fs::status(test::to_std_path(dir->path())).permissions(), fs::perms::owner_all);
      names.insert(test::to_std_path(dir->path()).filename().string());
    }
    // Content at several depths means that removal has to be recursive; deleting just the empty
    // directory would fail.
    fs::create_directories(test::to_std_path(first->path()) / "nested" / "deeper");
    std::ofstream(test::to_std_path(first->path()) / "nested" / "deeper" / "file") << "content";
    std::ofstream(test::to_std_path(second->path()) / "setup.run") << "content";
  }
  // The set drops duplicates, so a size of 2 means the two names differ.
  EXPECT_EQ(names.size(), 2u);
  EXPECT_TRUE(entries(temp.path()).empty());
}

TEST(DownloadDir, MovedHandleOwnsTheDirectory) {
  TempDir temp;
  ScopedEnv tmpdir("TMPDIR", temp.path().string());

  auto created = create_download_dir();
  ASSERT_TRUE(created.has_value()) << created.error();
  const fs::path path = test::to_std_path(created->path());
  {
    DownloadDir owner = std::move(*created);
    // An empty path marks the moved-from handle as owning nothing.
    EXPECT_TRUE(test::to_std_path(created->path()).empty());
    EXPECT_TRUE(fs::is_directory(path));
  }
  // The moved-from handle is still alive here, so the removal came from the new owner.
  EXPECT_FALSE(fs::exists(path));
}

TEST(DownloadDir, AlreadyRemovedDirectoryIsIgnoredOnRelease) {
  TempDir temp;
  ScopedEnv tmpdir("TMPDIR", temp.path().string());

  auto created = create_download_dir();
  ASSERT_TRUE(created.has_value()) << created.error();
  // The directory is still empty, so a plain remove works. The handle is released at the end of
  // the test and must cope with the missing path.
  fs::remove(test::to_std_path(created->path()));
}

TEST(DownloadDir, WithoutTmpdirUsesSlashTmp) {
  // nullopt removes the variable for this scope, which is not the same as setting it to an empty
  // string.
  ScopedEnv tmpdir("TMPDIR", std::nullopt);
  fs::path path;
  {
    auto created = create_download_dir();
    ASSERT_TRUE(created.has_value()) << created.error();
    path = test::to_std_path(created->path());
    EXPECT_EQ(path.parent_path(), fs::path("/tmp"));
    EXPECT_TRUE(fs::is_directory(path));
  }
  EXPECT_FALSE(fs::exists(path));
}

// Permission bits do not stop root, so the folder is made unusable in ways that stop everyone.
TEST(DownloadDir, UnusableTemporaryFolderGivesTheIoFailureText) {
  TempDir temp;
  std::ofstream(temp.path() / "regular-file") << "not a folder";
  const struct {
    fs::path tmpdir;
    std::string text;
  } cases[] = {
      {temp.path() / "regular-file", "Not a directory (os error 20)"},
      {temp.path() / "missing", "No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    // Set anew in each pass, so one case's folder does not carry over to the next.
    ScopedEnv tmpdir("TMPDIR", c.tmpdir.string());
    auto created = create_download_dir();
    ASSERT_FALSE(created.has_value()) << c.tmpdir;
    EXPECT_EQ(created.error(), c.text);
  }
  // Only the regular file remains: the missing folder was not created on the way to the error.
  EXPECT_EQ(entries(temp.path()), std::vector<fs::path>{temp.path() / "regular-file"});
}

}  // namespace
}  // namespace morvex::core
