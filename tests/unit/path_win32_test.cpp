#include <gtest/gtest.h>

#include "base/path.h"

namespace morvex::base {
namespace {

TEST(PathWin32, BothSlashesSeparateAndDrivesAndSharesAreRoots) {
  const struct {
    std::string_view path;
    std::string_view parent;
    std::string_view file_name;
    bool absolute;
  } cases[] = {
      {"C:\\Users\\x", "C:\\Users", "x", true},
      {"C:/Users/x", "C:/Users", "x", true},
      {"C:\\Users/x\\", "C:\\Users/x", "", true},
      {"C:\\x", "C:\\", "x", true},
      {"C:\\", "C:\\", "", true},
      {"C:", "C:", "", false},
      {"C:x", "C:", "x", false},
      {"\\\\server\\share\\x", "\\\\server\\share", "x", true},
      {"\\\\server\\share", "\\\\server\\", "share", true},
      {"\\x", "\\", "x", false},
      {"a\\b", "a", "b", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(Path(c.path).parent().text(), c.parent);
    EXPECT_EQ(Path(c.path).file_name(), c.file_name);
    EXPECT_EQ(Path(c.path).is_absolute(), c.absolute);
  }
  EXPECT_EQ((Path("C:\\") / "x").text(), "C:\\x");
  EXPECT_EQ((Path("C:/Temp/") / "x").text(), "C:/Temp/x");
  EXPECT_EQ((Path("C:\\Temp") / "x").text(), "C:\\Temp\\x");
}

}  // namespace
}  // namespace morvex::base
