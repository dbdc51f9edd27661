/*
 * Exercises a folder handle whose operations take plain names inside it: making a child folder,
 * writing a file under a partial name and renaming it over the final one, removing, and asking
 * what kind of entry a name is. The results are checked from outside through ordinary paths. The
 * second test puts a symbolic link where a child folder belongs and expects the handle to refuse
 * it without touching the link's target.
 */
#include "base/folder.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "tests/support/base_path.h"
#include "tests/windows/os_layer/windows_test_support.h"

namespace morvex::base {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

TEST(FolderWin32, MakesNewFilesAndRenamesThemInPlace) {
  TempDir temp;
  auto folder = Folder::make(test::to_base_path(temp.path()) / "layout");
  ASSERT_TRUE(folder) << folder.error();
  auto app = folder->make_child("fabrication");
  ASSERT_TRUE(app) << app.error();
  // A child folder that already exists is accepted, so callers need not ask first.
  EXPECT_TRUE(folder->make_child("fabrication")) << "made twice";

  write_file(temp.path() / "layout" / "fabrication" / "manifest.json", "old");
  {
    // The new content is written in full under another name first, so the final name holds either
    // the old file or the complete new one.
    auto file = app->create_new(".partial-manifest.json", FileMode::from_umask);
    ASSERT_TRUE(file) << file.error();
    const std::string_view text = "new";
    ASSERT_TRUE(file->write_all(std::as_bytes(std::span(text))));
    // The open file is moved into the call, so it must not be used afterwards. The existing
    // "manifest.json" does not stop the rename: "old" gives way to "new".
    ASSERT_TRUE(app->rename(".partial-manifest.json", "manifest.json", std::move(*file)));
  }
  EXPECT_EQ(read_file(temp.path() / "layout" / "fabrication" / "manifest.json"), "new");
  EXPECT_EQ(app->kind(".partial-manifest.json").value(), FileKind::missing);

  // Anything at the name refuses a new file; removing what is not there is no failure.
  EXPECT_FALSE(app->create_new("manifest.json", FileMode::from_umask));
  EXPECT_TRUE(app->remove(".partial-manifest.json"));
  EXPECT_TRUE(app->remove("manifest.json"));
  EXPECT_EQ(app->kind("manifest.json").value(), FileKind::missing);

  // A folder is not a file to read.
  fs::create_directory(temp.path() / "layout" / "fabrication" / "inner");
  // The name exists, so the refusal comes from its being a folder and not from its absence, as the
  // kind asked for below confirms.
  const auto opened = app->open_held("inner");
  ASSERT_FALSE(opened);
  EXPECT_EQ(app->kind("inner").value(), FileKind::directory);
}

TEST(FolderWin32, ALinkInPlaceOfAnAppFolderIsRefused) {
  TempDir temp;
  fs::create_directories(temp.path() / "layout");
  fs::create_directories(temp.path() / "elsewhere");
  const fs::path link = temp.path() / "layout" / "construction";
  if (!::CreateSymbolicLinkW(
          link.c_str(), (temp.path() / "elsewhere").c_str(),
          SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
    GTEST_SKIP() << "this system makes no directory links (" << ::GetLastError() << ")";
  }
  const DWORD attributes = ::GetFileAttributesW(link.c_str());
  // Success from the call above is not enough: without the reparse attribute the link looks like a
  // plain folder, and the expectations below would say nothing about links.
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    GTEST_SKIP() << "this system does not show the link it made as a reparse point";
  }
  auto folder = Folder::make(test::to_base_path(temp.path()) / "layout");
  ASSERT_TRUE(folder) << folder.error();
  // A link to a folder counts as neither a folder nor a file, so the kind describes the link
  // itself and not what it points to.
  EXPECT_EQ(folder->kind("construction").value(), FileKind::other);
  const auto child = folder->make_child("construction");
  ASSERT_FALSE(child);
  EXPECT_TRUE(child.error().ends_with("is a link; refusing to follow it")) << child.error();
  EXPECT_TRUE(fs::is_empty(temp.path() / "elsewhere"));
}

}  // namespace
}  // namespace morvex::base
