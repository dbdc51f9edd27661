/*
 * Checks the semantic version parser with a table of accepted and a table of refused strings, then
 * the parts it returns and the order that precedence gives to parsed versions.
 */
#include "core/manifest/semver.h"

#include <gtest/gtest.h>

#include <compare>
#include <string>

namespace morvex::core {
namespace {

class ValidSemver : public testing::TestWithParam<std::string> {};
class InvalidSemver : public testing::TestWithParam<std::string> {};

TEST_P(ValidSemver, Parses) {
  EXPECT_TRUE(parse_semver(GetParam())) << GetParam();
}
TEST_P(InvalidSemver, IsRefused) {
  EXPECT_FALSE(parse_semver(GetParam())) << GetParam();
}

// Leading zeros are allowed in build metadata ("+001") and in prerelease parts that contain a
// letter ("0A"). The last major number is 2^64 - 1, the largest that fits in 64 bits.
INSTANTIATE_TEST_SUITE_P(Table, ValidSemver,
                         testing::Values("0.0.0", "1.2.3", "10.20.30", "1.2.3-beta.1+build.5",
                                         "1.0.0-alpha", "1.0.0-0.3.7", "1.0.0-x.7.z.92",
                                         "1.0.0-x-y-z.--", "1.0.0-alpha0.valid",
                                         "1.0.0-0A.is.legal", "1.0.0+20130313144700",
                                         "1.0.0-alpha+001", "1.0.0+21AF26D3----117B344092BD",
                                         "1.0.0-rc.1+build-1.2", "18446744073709551615.0.0"));

// The counterpart cases: "1.2.3-01" has a leading zero in a numeric prerelease part, and a major
// number of 2^64 no longer fits and must not wrap.
INSTANTIATE_TEST_SUITE_P(Table, InvalidSemver,
                         testing::Values("", "1", "1.2", "1.2.3.4", "v1.2.3", "01.2.3", "1.02.3",
                                         "1.2.03", " 1.2.3", "1.2.3 ", "1.2.3\n", "1..3", "1.2.",
                                         ".1.2", "1.2.3-", "1.2.3+", "1.2.3-+a", "1.2.3-01",
                                         "1.2.3-alpha..1", "1.2.3-alpha.", "1.2.3+build..1",
                                         "1.2.3-alpha_beta", "1.2.3+a+b", "1.2.-3", "-1.2.3",
                                         "+1.2.3", "1.2.3-\xc3\xa9", "a.b.c",
                                         "18446744073709551616.0.0", "1.2.3.beta"));

TEST(Semver, KeepsEveryPart) {
  // Only the first hyphen starts the prerelease, so "x-y" stays whole, and the build part keeps
  // its zeros as text.
  const auto version = parse_semver("12.0.7-rc.1.x-y+build.005");
  ASSERT_TRUE(version);
  EXPECT_EQ(*version, (SemanticVersion{12, 0, 7, "rc.1.x-y", "build.005"}));
}

// The order the versioning rules give, lowest first; each is below every one after it.
TEST(Semver, PrecedenceFollowsTheOrderedList) {
  // Numbers compare by value: beta.2 is below beta.11 and 1.2.0 below 1.10.0, which comparing text
  // would reverse.
  const char* ordered[] = {"1.0.0-alpha",
                           "1.0.0-alpha.1",
                           "1.0.0-alpha.beta",
                           "1.0.0-beta",
                           "1.0.0-beta.2",
                           "1.0.0-beta.11",
                           "1.0.0-rc.1",
                           "1.0.0",
                           "1.0.1",
                           "1.2.0",
                           "1.10.0",
                           "2.0.0",
                           "18446744073709551615.0.0"};
  for (std::size_t i = 0; i < std::size(ordered); ++i) {
    for (std::size_t j = 0; j < std::size(ordered); ++j) {
      const auto left = parse_semver(ordered[i]);
      const auto right = parse_semver(ordered[j]);
      ASSERT_TRUE(left && right);
      // The list is ascending, so comparing positions gives the expected result in both
      // directions, and equality when i is j.
      EXPECT_EQ(precedence(*left, *right), i <=> j) << ordered[i] << " against " << ordered[j];
    }
  }
  // Build metadata plays no part in precedence.
  EXPECT_EQ(precedence(*parse_semver("1.0.0+build.1"), *parse_semver("1.0.0+build.2")),
            std::strong_ordering::equal);
}

}  // namespace
}  // namespace morvex::core
