// A table of paths with their parent, file name and whether they are absolute, checked the same
// way on each platform.
#pragma once

#include <gtest/gtest.h>

#include <span>
#include <string_view>

#include "base/path.h"

namespace morvex::test {

struct PathCase {
  std::string_view path;
  std::string_view parent;
  std::string_view file_name;
  bool absolute;
};

inline void expect_path_cases(std::span<const PathCase> cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(base::Path(c.path).parent().text(), c.parent);
    EXPECT_EQ(base::Path(c.path).file_name(), c.file_name);
    EXPECT_EQ(base::Path(c.path).is_absolute(), c.absolute);
  }
}

}  // namespace morvex::test
