/*
 * Fixes how a release is named and found: which division names count, where the built-in source
 * points, which targets are tried for a platform, and how base address, division, version, target
 * and digest combine. The address and file name tests compare whole strings, so a change to the
 * layout shows up here.
 */
#include "core/install/catalog.h"

#include <gtest/gtest.h>

namespace morvex::core {
namespace {

// Takes version before target, while Package is filled with target before version. Both are
// strings, so swapped arguments compile and show only as a wrong name.
Package entry(std::string division, std::string version, std::string target, std::string sha256) {
  return Package{std::move(division), std::move(target), std::move(version), 4096,
                 std::move(sha256)};
}

TEST(Catalog, DivisionsAreMatchedExactly) {
  for (const std::string_view id : kDivisions)
    EXPECT_TRUE(is_division(id)) << id;
  for (const std::string_view id :
       {"Fabrication", " fabrication", "fabrication ", "", "robot", "ROBOTICS", "construction\n"}) {
    // The quotes make stray spaces and the empty string visible in a failure.
    EXPECT_FALSE(is_division(id)) << '"' << id << '"';
  }
  // The length 9 takes in the NUL after the eight letters; a comparison that stops at NUL would
  // accept this name.
  EXPECT_FALSE(is_division(std::string_view("robotics\0", 9)));
}

TEST(Catalog, TheBuiltInSourceIsTheBuildsOwn) {
  const ReleaseSource source = ReleaseSource::built_in();
  EXPECT_EQ(source.platform_target, build::kPlatformTarget);
  EXPECT_EQ(source.base_url, build::kReleaseBaseUrl);
  EXPECT_EQ(source.public_key_base64, build::kReleasePublicKey);
  EXPECT_TRUE(source.base_url.starts_with("https://"));
}

TEST(Catalog, CandidateTargetsFallBackToUniversalOnlyForMacos) {
  using Targets = std::vector<std::string>;
  EXPECT_EQ(candidate_targets("windows-x64"), Targets{"windows-x64"});
  EXPECT_EQ(candidate_targets("linux-x64"), Targets{"linux-x64"});
  // Order counts: the exact target comes before the universal one. The extra parentheses keep the
  // macro from splitting its arguments at the comma inside the braces.
  EXPECT_EQ(candidate_targets("macos-arm64"), (Targets{"macos-arm64", "macos-universal"}));
  EXPECT_EQ(candidate_targets("macos-x64"), (Targets{"macos-x64", "macos-universal"}));
  EXPECT_EQ(candidate_targets("macos-universal"), Targets{"macos-universal"});
  // A bare test for the prefix "macos" would add the universal target here.
  EXPECT_EQ(candidate_targets("macosx"), Targets{"macosx"});
}

TEST(Catalog, Addresses) {
  const std::string base = "https://releases.example/desktop";
  EXPECT_EQ(manifest_url(base, "robotics", "windows-x64"),
            "https://releases.example/desktop/robotics/manifest-windows-x64.json");
  EXPECT_EQ(manifest_url(base, "fabrication", "macos-universal"),
            "https://releases.example/desktop/fabrication/manifest-macos-universal.json");

  // Twelve known digits and 52 times c make 64. Only the first twelve belong in the address, so a
  // longer cut would let a c through.
  const Package construction =
      entry("construction", "2.0.0-rc.1", "windows-x64", "0123456789ab" + std::string(52, 'c'));
  EXPECT_EQ(package_url(base, "construction", construction),
            "https://releases.example/desktop/construction/"
            "morvex-construction-2.0.0-rc.1-windows-x64-0123456789ab.exe");
}

TEST(Catalog, PackageFileNameExtensionFollowsTheTarget) {
  const std::string digest = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
  struct Case {
    Package package;
    std::string name;
  };
  // Versions go in unchanged, with their own hyphens and plus signs, so splitting a name at its
  // hyphens does not give the parts back.
  const std::vector<Case> cases = {
      {entry("robotics", "3.1.0", "windows-x64", digest),
       "morvex-robotics-3.1.0-windows-x64-9f86d081884c.exe"},
      {entry("construction", "2.0.0-rc.1", "windows-x64", "0123456789ab" + std::string(52, '0')),
       "morvex-construction-2.0.0-rc.1-windows-x64-0123456789ab.exe"},
      {entry("fabrication", "1.2.3+build.5", "linux-x64", digest),
       "morvex-fabrication-1.2.3+build.5-linux-x64-9f86d081884c.run"},
      {entry("fabrication", "1.0.0", "linux-arm64", digest),
       "morvex-fabrication-1.0.0-linux-arm64-9f86d081884c.run"},
      {entry("robotics", "3.1.0", "macos-universal", digest),
       "morvex-robotics-3.1.0-macos-universal-9f86d081884c.dmg"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(package_file_name(c.package), c.name);
}

}  // namespace
}  // namespace morvex::core
