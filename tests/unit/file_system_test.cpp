/*
 * Tests the file system functions by comparing their results with what std::filesystem and the
 * scratch folder see on disk. Most cases use names outside ASCII, so a wrong conversion between
 * UTF-8 and the system's own form would show up as a missing or misnamed entry. Failures are
 * checked along with successes, including that a failed replacement leaves its target alone.
 */
#include "base/file_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "tests/unit/scratch_folder.h"

namespace morvex::base {
namespace {

namespace fs = std::filesystem;

// "Données" and a CJK name: UTF-8 here, UTF-16 at the Windows API.
constexpr std::string_view kAccented =
    "Donn\xC3\xA9"
    "es";
// The dot isn't a hex digit and so ends the last escape. The name above had to be split because
// the "e" after \xA9 would have been read as part of it.
constexpr std::string_view kCjk = "\xE6\x96\x87\xE4\xBB\xB6.txt";

TEST(FileSystem, CreateDirectoriesMakesEveryMissingFolderOnce) {
  test::ScratchFolder scratch;
  const Path deep = scratch.path(kAccented) / "a" / "b";
  ASSERT_TRUE(create_directories(deep));
  EXPECT_TRUE(fs::is_directory(scratch.std_path(kAccented) / "a" / "b"));
  // There already: nothing to do, no failure.
  EXPECT_TRUE(create_directories(deep));
  // The scratch folder itself exists already, which is a success too.
  EXPECT_TRUE(create_directories(scratch.path()));

  // Two threads making one folder at once: whichever comes second finds it made.
  for (int round = 0; round < 20; ++round) {
    // A new number each round gives the threads three missing levels to compete for: the number,
    // "a" and "b".
    const Path shared = scratch.path("shared") / std::to_string(round) / "a" / "b";
    // Each thread writes its own element, so the results need no lock.
    std::expected<void, std::string> made[2];
    {
      // Both jthreads join at the closing brace, which makes the results complete before they are
      // read.
      std::jthread first([&] { made[0] = create_directories(shared); });
      std::jthread second([&] { made[1] = create_directories(shared); });
    }
    EXPECT_TRUE(made[0] && made[1]) << "round " << round;
  }

  scratch.write("file", "x");
  // A regular file in the way is a failure, unlike a folder that is there already.
  EXPECT_FALSE(create_directories(scratch.path("file")));
  EXPECT_FALSE(create_directories(scratch.path("file") / "below"));
}

TEST(FileSystem, FileKindFollowsWhatIsThere) {
  test::ScratchFolder scratch;
  scratch.write(kCjk, "x");
  fs::create_directory(scratch.std_path(kAccented));
  const struct {
    Path path;
    FileKind kind;
  } cases[] = {
      {scratch.path(kCjk), FileKind::regular},
      {scratch.path(kAccented), FileKind::directory},
      {scratch.path("missing"), FileKind::missing},
      {scratch.path("missing") / "below", FileKind::missing},
      // A regular file where a folder should be is no error either: nothing is there.
      {scratch.path(kCjk) / "below", FileKind::missing},
  };
  for (const auto& c : cases) {
    // Names the path in the failure output, as the loop runs the same checks for each case.
    SCOPED_TRACE(c.path.text());
    const auto kind = file_kind(c.path);
    ASSERT_TRUE(kind) << kind.error();
    EXPECT_EQ(*kind, c.kind);
  }
}

TEST(FileSystem, ReplaceFileTakesThePlaceOfWhatWasThere) {
  test::ScratchFolder scratch;
  scratch.write(".partial-result", "new");
  scratch.write(kCjk, "old");
  ASSERT_TRUE(replace_file(scratch.path(".partial-result"), scratch.path(kCjk)));
  EXPECT_EQ(scratch.read(kCjk), "new");
  EXPECT_FALSE(fs::exists(scratch.std_path(".partial-result")));
  // The source is missing, so the call must fail without having touched the target, which still
  // reads "new" below.
  EXPECT_FALSE(replace_file(scratch.path("missing"), scratch.path(kCjk)));
  EXPECT_EQ(scratch.read(kCjk), "new");
}

TEST(FileSystem, RemoveFileRemovesOneFileAndFailsWhereThereIsNone) {
  test::ScratchFolder scratch;
  scratch.write(kCjk, "x");
  ASSERT_TRUE(remove_file(scratch.path(kCjk)));
  EXPECT_FALSE(fs::exists(scratch.std_path(kCjk)));
  const auto again = remove_file(scratch.path(kCjk));
  ASSERT_FALSE(again);
  EXPECT_FALSE(again.error().empty());
}

TEST(FileSystem, DirectoryNamesListsEveryEntryButTheDots) {
  test::ScratchFolder scratch;
  scratch.write(kCjk, "x");
  scratch.write(".hidden", "x");
  // Names that only begin like the dots are names like any other.
  scratch.write("..hidden", "x");
  fs::create_directory(scratch.std_path(kAccented));
  auto names = directory_names(scratch.path());
  ASSERT_TRUE(names) << names.error();
  // The system lists entries in no fixed order, so they are sorted before comparing.
  std::ranges::sort(*names);
  // Strings compare by unsigned byte: "." (0x2E) comes before "h", then "D" (0x44), then the CJK
  // name's first byte (0xE6).
  EXPECT_EQ(*names, (std::vector<std::string>{"..hidden", ".hidden", std::string(kAccented),
                                              std::string(kCjk)}));

  const auto empty = directory_names(scratch.path(kAccented));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  EXPECT_FALSE(directory_names(scratch.path("missing")));
  EXPECT_FALSE(directory_names(scratch.path(kCjk)));
}

TEST(FileSystem, RemoveTreeRemovesTheFolderWithEverythingInIt) {
  test::ScratchFolder scratch;
  fs::create_directories(scratch.std_path(kAccented) / "a" / "b");
  scratch.write(std::string(kAccented) + "/a/b/" + std::string(kCjk), "x");
  scratch.write(std::string(kAccented) + "/top", "x");
  // This name and the folder "..a" only begin like the dot entries. A walk that skipped names by
  // that prefix would leave them behind, and the folder could not be removed.
  scratch.write(std::string(kAccented) + "/..top", "x");
  fs::create_directory(scratch.std_path(kAccented) / "..a");
  // A sibling outside the removed tree, which must survive.
  fs::create_directory(scratch.std_path("kept"));
  remove_tree(scratch.path(kAccented));
  EXPECT_FALSE(fs::exists(scratch.std_path(kAccented)));
  EXPECT_TRUE(fs::is_directory(scratch.std_path("kept")));
  // Nothing there: nothing to do.
  remove_tree(scratch.path("missing"));
}

TEST(FileSystem, AbsolutePathIsTakenFromTheCurrentFolder) {
  const auto current = current_directory();
  ASSERT_TRUE(current) << current.error();
  EXPECT_TRUE(current->is_absolute()) << current->text();
  const auto made = absolute_path(Path("kit"));
  ASSERT_TRUE(made) << made.error();
  EXPECT_TRUE(made->is_absolute()) << made->text();
  EXPECT_EQ(made->file_name(), "kit");
  const std::string parent = made->parent().text();
  // The parent's text is UTF-8. Going through u8string tells std::filesystem so, where a plain
  // string would be read in the system's narrow encoding on Windows.
  EXPECT_EQ(fs::path(std::u8string(parent.begin(), parent.end())), fs::current_path());
  // A path that is absolute already comes back unchanged, but an empty one is an error.
  EXPECT_EQ(absolute_path(*current), *current);
  EXPECT_FALSE(absolute_path(Path()));
}

// Uses the environment as it stands, so the temporary folder it names must exist on the machine
// running the test.
TEST(FileSystem, TempDirectoryIsAFolder) {
  const auto temp = temp_directory();
  ASSERT_TRUE(temp) << temp.error();
  const auto kind = file_kind(*temp);
  ASSERT_TRUE(kind);
  EXPECT_EQ(*kind, FileKind::directory);
}

}  // namespace
}  // namespace morvex::base
