/*
 * Runs the shared path table with Windows rules: "C:\x" is absolute, while "C:x" and "\x", which
 * lack a root or a drive, are not.
 */
#include <gtest/gtest.h>

#include "base/path.h"
#include "tests/unit/path_cases.h"

namespace morvex::base {
namespace {

TEST(PathWin32, BothSlashesSeparateAndDrivesAndSharesAreRoots) {
  const test::PathCase cases[] = {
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
  test::expect_path_cases(cases);
  // A separator is added only where the left side lacks one, and an existing slash keeps its
  // direction.
  EXPECT_EQ((Path("C:\\") / "x").text(), "C:\\x");
  EXPECT_EQ((Path("C:/Temp/") / "x").text(), "C:/Temp/x");
  EXPECT_EQ((Path("C:\\Temp") / "x").text(), "C:\\Temp\\x");
}

}  // namespace
}  // namespace morvex::base
