/*
 * Tries PackageFile on real files: it refuses a path that is already taken, and while it writes,
 * others may read, rename and delete the file. What was written is read back through a separate
 * stream, not through the object under test.
 */
#include "package_file.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "windows_test_support.h"

namespace morvex {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

// Only a view: the text must stay alive while the span is in use.
std::span<const std::byte> bytes_of(std::string_view text) {
  return std::as_bytes(std::span(text.data(), text.size()));
}

TEST(PackageFile, RefusesAnythingThatExistsAtThePath) {
  TempDir temp;
  const fs::path file = temp.path() / "setup.exe";
  write_file(file, "earlier");
  const fs::path folder = temp.path() / "folder.exe";
  fs::create_directory(folder);

  const auto over_file = PackageFile::create_new(file);
  ASSERT_FALSE(over_file.has_value());
  // ERROR_FILE_EXISTS
  EXPECT_TRUE(over_file.error().ends_with(" (os error 80)")) << over_file.error();
  // The earlier content must survive the refused attempt.
  EXPECT_EQ(read_file(file), "earlier");
  // A folder in the way must be refused too; its error code is left open.
  EXPECT_FALSE(PackageFile::create_new(folder).has_value());
}

TEST(PackageFile, OthersMayReadRenameAndDeleteItWhileItIsWritten) {
  TempDir temp;
  const fs::path path = temp.path() / "setup.exe";
  auto file = PackageFile::create_new(path);
  ASSERT_TRUE(file.has_value()) << file.error();
  ASSERT_TRUE(file->write_all(bytes_of("first ")).has_value());
  ASSERT_TRUE(file->write_all(bytes_of("second")).has_value());
  const auto flushed = file->flush_to_disk();
  ASSERT_TRUE(flushed.has_value()) << flushed.error();

  // Still open here: another reader, a rename and a delete all need the file's sharing modes.
  EXPECT_EQ(read_file(path), "first second");
  const fs::path renamed = temp.path() / "renamed.exe";
  // Rename and delete both need the open handle to share deletion. The delete uses the new name,
  // so it depends on the rename before it.
  EXPECT_TRUE(::MoveFileW(path.c_str(), renamed.c_str())) << ::GetLastError();
  EXPECT_TRUE(::DeleteFileW(renamed.c_str())) << ::GetLastError();
}

TEST(PackageFile, PathsOutsideTheAnsiCodePage) {
  TempDir temp;
  const fs::path folder = temp.path() / L"Fa\u00e7ade \u4e0b\u8f7d";
  fs::create_directory(folder);
  const fs::path path = folder / L"\u00fcbung-\u03a9.exe";
  {
    // The block closes the file before it is read back, so this test does not depend on the
    // sharing mode.
    auto file = PackageFile::create_new(path);
    ASSERT_TRUE(file.has_value()) << file.error();
    ASSERT_TRUE(file->write_all(bytes_of("content")).has_value());
  }
  EXPECT_EQ(read_file(path), "content");
}

}  // namespace
}  // namespace morvex
