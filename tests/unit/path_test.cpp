/*
 * Checks path joining and splitting with inputs that behave alike on every platform, apart from
 * the separator that a join inserts.
 */
#include "base/path.h"

#include <gtest/gtest.h>

#include <string>

namespace morvex::base {
namespace {

// Takes the platform's separator, so that one expectation fits both kinds.
std::string joined(std::string_view a, std::string_view b) {
  return std::string(a) + path_separator() + std::string(b);
}

TEST(Path, JoinsWithOneSeparatorOfThePlatform) {
  EXPECT_EQ((Path("a") / "b").text(), joined("a", "b"));
  EXPECT_EQ((Path("a") / "b" / "c.txt").text(), joined(joined("a", "b"), "c.txt"));
  // A path that ends in a separator gets no second one; an empty path gets none at all.
  EXPECT_EQ((Path("a/") / "b").text(), "a/b");
  EXPECT_EQ((Path() / "b").text(), "b");
  Path grown("x");
  grown /= "y";
  EXPECT_EQ(grown.text(), joined("x", "y"));
}

TEST(Path, ParentAndFileNameOfRelativePaths) {
  // Nothing follows the last separator of "a/b/", so its file name is empty; the doubled separator
  // in "a//b" is dropped whole from the parent.
  const struct {
    std::string_view path;
    std::string_view parent;
    std::string_view file_name;
  } cases[] = {
      {"a/b/c.txt", "a/b", "c.txt"}, {"a/b/", "a/b", ""}, {"a//b", "a", "b"},
      {"c.txt", "", "c.txt"},        {"", "", ""},        {".partial-x", "", ".partial-x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(Path(c.path).parent().text(), c.parent);
    EXPECT_EQ(Path(c.path).file_name(), c.file_name);
  }
}

TEST(Path, TextIsKeptAsUtf8Bytes) {
  // Bytes of multi-byte UTF-8 characters are all 0x80 or above, so none can be mistaken for a
  // separator.
  const Path path = Path("Dossier \xC3\xA9t\xC3\xA9") / "\xE6\x96\x87\xE4\xBB\xB6.txt";
  EXPECT_EQ(path.file_name(), "\xE6\x96\x87\xE4\xBB\xB6.txt");
  EXPECT_EQ(path.parent().text(), "Dossier \xC3\xA9t\xC3\xA9");
}

}  // namespace
}  // namespace morvex::base
