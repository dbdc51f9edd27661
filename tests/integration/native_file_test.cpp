// The downloaded package is checked once more through the handle that holds it until its setup
// program has ended: whatever changed it after the download is caught.
#include <gtest/gtest.h>

#include <string>

#include "base_path.h"
#include "core/install/download.h"
#include "setup_program.h"
#include "temp_dir.h"
#include "test_bytes.h"

namespace morvex::core {
namespace {

// The same text is expected for a wrong length and for wrong content.
constexpr std::string_view kChecksumMismatch =
    "Download did not match its signed checksum. Retry the installation.";

TEST(HoldVerifiedPackage, HoldsTheSignedBytesAndRefusesAnythingElse) {
  // The script takes 17 bytes and the dashes 4096, so the signed size is 4113.
  const std::string content = "#!/bin/sh\nexit 0\n" + std::string(4096, '-');
  const Package package{"robotics", "linux-x64", "3.1.0", content.size(),
                        test::sha256_hex(content)};
  std::string flipped = content;
  // Offset 20 lies in the dashes, so the length stays 4113 and only the digest differs.
  flipped[20] = '+';
  const struct {
    const char* name;
    std::string on_disk;
    bool held;
  } cases[] = {
      {"as signed", content, true},
      {"one byte changed", flipped, false},
      {"one byte more", content + "x", false},
      {"one byte short", content.substr(1), false},
  };
  test::TempDir temp;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = temp.path() / (std::string(c.name) + ".run");
    test::write_file(path, c.on_disk);

    const auto held = hold_verified_package(test::to_base_path(path), package);

    ASSERT_EQ(held.has_value(), c.held);
    if (!held) {
      EXPECT_EQ(held.error(), kChecksumMismatch);
    }
  }
  // A file that cannot be opened gives the system's text, not the checksum text, so the two
  // failures stay distinguishable.
  const auto missing =
      hold_verified_package(test::to_base_path(temp.path() / "missing.run"), package);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace morvex::core
