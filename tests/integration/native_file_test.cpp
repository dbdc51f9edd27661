// The downloaded package is checked once more through the handle that holds it until its setup
// program has ended: whatever changed it after the download is caught.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "base/native_file.h"
#include "base/unique_fd.h"
#include "core/install/download.h"
#include "tests/integration/setup_program.h"
#include "tests/integration/test_bytes.h"
#include "tests/support/base_path.h"
#include "tests/support/temp_dir.h"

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

// A named pipe opened to read waits for a writer for good: what is read from a source or a layout
// is refused unless it is a regular file, at once, by both ways of opening.
TEST(NativeFileRead, RefusesAnythingButARegularFileWithoutWaiting) {
  test::TempDir temp;
  const auto fifo = temp.path() / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto socket_path = temp.path() / "socket";
  const base::UniqueFd listening(::socket(AF_UNIX, SOCK_STREAM, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(listening.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address),
            0);
  const auto regular = temp.path() / "regular";
  test::write_file(regular, "bytes");
  const struct {
    std::filesystem::path path;
    std::string text;
  } cases[] = {
      {fifo, "a named pipe, not a regular file"},
      {"/dev/zero", "a device, not a regular file"},
      {temp.path(), "a folder, not a regular file"},
      {regular, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    for (const auto& open : {base::NativeFile::open_held, base::NativeFile::open_to_read}) {
      auto file = open(test::to_base_path(c.path));
      EXPECT_EQ(file ? "" : file.error(), c.text);
      if (!file) continue;
      // Read the ordinary, blocking way once it is known to be a file.
      std::byte buffer[16];
      const auto count = file->read(buffer);
      EXPECT_EQ(count.value_or(0), 5u);
    }
  }
  // A socket cannot be opened at all; the failure says so at once.
  EXPECT_FALSE(base::NativeFile::open_to_read(test::to_base_path(socket_path)).has_value());
}

}  // namespace
}  // namespace morvex::core
