/*
 * Covers file system behaviour that depends on POSIX: symbolic links, errno texts and the TMPDIR
 * variable. The link and errno tests work in a scratch folder of their own, while the TMPDIR test
 * changes the environment of the whole process and puts it back at the end.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "base/file_system.h"
#include "base/io_error.h"
#include "tests/unit/scratch_folder.h"

namespace morvex::base {
namespace {

namespace fs = std::filesystem;

// A link inside the tree is removed as a link: what it points to, outside, stays whole.
TEST(FileSystemPosix, RemoveTreeNeverFollowsALinkOutOfTheTree) {
  test::ScratchFolder scratch;
  fs::create_directories(scratch.std_path("outside/folder"));
  scratch.write("outside/folder/precious", "keep");
  scratch.write("outside/file", "keep");
  fs::create_directories(scratch.std_path("tree/inner"));
  fs::create_directory_symlink(scratch.std_path("outside/folder"),
                               scratch.std_path("tree/inner/to-folder"));
  fs::create_symlink(scratch.std_path("outside/file"), scratch.std_path("tree/to-file"));
  // The target of this link doesn't exist, so a check that follows links would report nothing
  // here. The link must still be removed, or its folder would not be empty and could not go.
  fs::create_symlink(scratch.std_path("nowhere"), scratch.std_path("tree/dangling"));

  remove_tree(scratch.path("tree"));

  // symlink_status looks at the entry itself and doesn't follow it.
  EXPECT_FALSE(fs::exists(fs::symlink_status(scratch.std_path("tree"))));
  EXPECT_EQ(scratch.read("outside/folder/precious"), "keep");
  EXPECT_EQ(scratch.read("outside/file"), "keep");
}

TEST(FileSystemPosix, FailuresCarryTheErrnoValue) {
  test::ScratchFolder scratch;
  scratch.write("file", "x");
  const auto missing = remove_file(scratch.path("missing"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
  // The parent is a regular file, so the system answers ENOTDIR (20) and not ENOENT (2).
  const auto under_file = create_directories(scratch.path("file") / "below");
  ASSERT_FALSE(under_file);
  EXPECT_EQ(under_file.error(), "Not a directory (os error 20)");
  const auto listed = directory_names(scratch.path("file"));
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error(), "Not a directory (os error 20)");
}

TEST(FileSystemPosix, TempDirectoryIsTmpdirElseSlashTmp) {
  const char* saved = std::getenv("TMPDIR");
  // The value is copied because the setenv calls below may invalidate the pointer from getenv.
  const std::string restore = saved != nullptr ? saved : "";
  ::setenv("TMPDIR", "/var/tmp/elsewhere", 1);
  EXPECT_EQ(temp_directory().value(), Path("/var/tmp/elsewhere"));
  ::setenv("TMPDIR", "", 1);
  // An empty TMPDIR counts as unset.
  EXPECT_EQ(temp_directory().value(), Path("/tmp"));
  ::unsetenv("TMPDIR");
  EXPECT_EQ(temp_directory().value(), Path("/tmp"));
  // If TMPDIR was unset at the start, the unsetenv above has already restored that state.
  if (saved != nullptr) ::setenv("TMPDIR", restore.c_str(), 1);
}

}  // namespace
}  // namespace morvex::base
