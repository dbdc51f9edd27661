/*
 * Runs the shared path table with POSIX rules, where a backslash or a drive letter is an ordinary
 * part of a name.
 */
#include <gtest/gtest.h>

#include "base/path.h"
#include "tests/unit/path_cases.h"

namespace morvex::base {
namespace {

TEST(PathPosix, OnlySlashSeparatesAndTheRootStays) {
  const test::PathCase cases[] = {
      {"/", "/", "", true},          {"//", "//", "", true},
      {"/tmp", "/", "tmp", true},    {"/tmp/x/", "/tmp/x", "", true},
      {"a\\b", "", "a\\b", false},   {"dir/a\\b", "dir", "a\\b", false},
      {"C:\\x", "", "C:\\x", false},
  };
  test::expect_path_cases(cases);
  // The root already ends in a slash, so joining adds none.
  EXPECT_EQ((Path("/") / "tmp").text(), "/tmp");
  EXPECT_EQ((Path("/tmp") / "x").text(), "/tmp/x");
}

}  // namespace
}  // namespace morvex::base
