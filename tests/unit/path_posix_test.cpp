#include <gtest/gtest.h>

#include "base/path.h"

namespace morvex::base {
namespace {

TEST(PathPosix, OnlySlashSeparatesAndTheRootStays) {
  const struct {
    std::string_view path;
    std::string_view parent;
    std::string_view file_name;
    bool absolute;
  } cases[] = {
      {"/", "/", "", true},          {"//", "//", "", true},
      {"/tmp", "/", "tmp", true},    {"/tmp/x/", "/tmp/x", "", true},
      {"a\\b", "", "a\\b", false},   {"dir/a\\b", "dir", "a\\b", false},
      {"C:\\x", "", "C:\\x", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(Path(c.path).parent().text(), c.parent);
    EXPECT_EQ(Path(c.path).file_name(), c.file_name);
    EXPECT_EQ(Path(c.path).is_absolute(), c.absolute);
  }
  EXPECT_EQ((Path("/") / "tmp").text(), "/tmp");
  EXPECT_EQ((Path("/tmp") / "x").text(), "/tmp/x");
}

}  // namespace
}  // namespace morvex::base
