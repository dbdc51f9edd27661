// The file-system calls on the Windows API: UTF-8 names to UTF-16 and back, links in a removed
// tree, and the error codes callers word.
#include "base/file_system.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/io_error.h"
#include "base/native_file.h"
#include "base/wide_text_win32.h"
#include "tests/support/base_path.h"
#include "tests/support/temp_dir.h"
#include "tests/windows/os_layer/windows_test_support.h"

namespace morvex::base {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

// "Façade 下载" and "übung-Ω.exe": outside any ANSI code page together.
const std::string kFolder = to_utf8(L"Fa\u00e7ade \u4e0b\u8f7d");
const std::string kFile = to_utf8(L"\u00fcbung-\u03a9.exe");

// Each step acts through the UTF-8 names and is then checked through std::filesystem with wide
// literals. A conversion that was wrong the same way in both directions would still be caught.
TEST(FileSystemWin32, NamesOutsideTheAnsiCodePageRoundTrip) {
  TempDir temp;
  const Path folder = test::to_base_path(temp.path()) / kFolder;
  ASSERT_TRUE(create_directories(folder / "inner"));
  {
    // The inner block closes the new file before the folder is listed and the file renamed. A
    // NativeFile still open for writing would refuse the rename with a sharing violation.
    auto file = NativeFile::create_new(folder / kFile);
    ASSERT_TRUE(file) << file.error();
  }
  // Seen through the wide API under the very names given.
  EXPECT_TRUE(fs::is_directory(temp.path() / L"Fa\u00e7ade \u4e0b\u8f7d" / L"inner"));
  EXPECT_TRUE(
      fs::is_regular_file(temp.path() / L"Fa\u00e7ade \u4e0b\u8f7d" / L"\u00fcbung-\u03a9.exe"));

  auto names = directory_names(folder);
  ASSERT_TRUE(names) << names.error();
  // Sorted so that the comparison does not rest on the order the file system lists names in.
  // std::string compares bytes as unsigned, so "inner" (first byte 0x69) comes before the UTF-8 of
  // "ü" (first byte 0xC3).
  std::ranges::sort(*names);
  EXPECT_EQ(*names, (std::vector<std::string>{"inner", kFile}));
  EXPECT_EQ(file_kind(folder / kFile).value(), FileKind::regular);

  ASSERT_TRUE(replace_file(folder / kFile, folder / "renamed.exe"));
  EXPECT_EQ(file_kind(folder / kFile).value(), FileKind::missing);
  remove_tree(folder);
  EXPECT_FALSE(fs::exists(temp.path() / L"Fa\u00e7ade \u4e0b\u8f7d"));
}

TEST(FileSystemWin32, RemoveTreeTakesReadOnlyEntriesAndLeavesALinkedFolderWhole) {
  TempDir temp;
  fs::create_directories(temp.path() / "outside");
  write_file(temp.path() / "outside" / "precious", "keep");
  fs::create_directories(temp.path() / "tree" / "inner");
  write_file(temp.path() / "tree" / "inner" / "setup.exe", "x");
  // Windows refuses to delete a file marked read-only, so the tree can only go if remove_tree
  // deals with the attribute itself.
  ASSERT_TRUE(::SetFileAttributesW((temp.path() / "tree" / "inner" / "setup.exe").c_str(),
                                   FILE_ATTRIBUTE_READONLY));
  // The link lies inside the tree and points out of it: following it would delete "precious". A
  // system that refuses the link does not stop the test here, so the read-only half is checked
  // either way.
  const bool linked = ::CreateSymbolicLinkW(
      (temp.path() / "tree" / "link").c_str(), (temp.path() / "outside").c_str(),
      SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);

  remove_tree(test::to_base_path(temp.path() / "tree"));

  EXPECT_FALSE(fs::exists(temp.path() / "tree"));
  EXPECT_EQ(read_file(temp.path() / "outside" / "precious"), "keep");
  if (!linked) GTEST_SKIP() << "no directory link could be made: " << ::GetLastError();
}

TEST(FileSystemWin32, FailuresCarryTheSystemErrorCode) {
  TempDir temp;
  write_file(temp.path() / "file", "x");
  const Path root = test::to_base_path(temp.path());
  EXPECT_EQ(remove_file(root / "missing").error(), io_error_text(ERROR_FILE_NOT_FOUND));
  // Here the parent is absent too, which Windows reports as ERROR_PATH_NOT_FOUND rather than
  // ERROR_FILE_NOT_FOUND. Both must read as missing and not as an error, on which value() would
  // throw.
  EXPECT_EQ(file_kind(root / "missing" / "below").value(), FileKind::missing);
  // A plain file stands where a parent folder is needed, so nothing can be made below it.
  EXPECT_FALSE(create_directories(root / "file" / "below"));
  EXPECT_FALSE(directory_names(root / "missing"));
}

TEST(FileSystemWin32, AbsolutePathIsTheSystemsFullPath) {
  TempDir temp;
  const Path root = test::to_base_path(temp.path());
  // Mixed on purpose: "kit\.." cancels out although no such folder is needed, and the forward
  // slash becomes a separator like the other, which leaves "other" and "x" below the current
  // directory.
  const Path relative("kit\\..\\other/x");
  const auto made = absolute_path(relative);
  ASSERT_TRUE(made) << made.error();
  const auto current = current_directory();
  ASSERT_TRUE(current) << current.error();
  EXPECT_EQ(made->text(), (*current / "other" / "x").text());
  EXPECT_EQ(absolute_path(root / kFolder).value(), root / kFolder);
}

TEST(FileSystemWin32, TempDirectoryIsTheUsersTemporaryFolder) {
  wchar_t buffer[MAX_PATH + 1] = {};
  // The returned length leaves out the terminating null, so it serves directly as the length of
  // the view compared below. Zero means failure.
  const DWORD length = ::GetTempPathW(MAX_PATH + 1, buffer);
  ASSERT_GT(length, 0U);
  EXPECT_EQ(temp_directory().value().text(), to_utf8(std::wstring_view(buffer, length)));
}

}  // namespace
}  // namespace morvex::base
