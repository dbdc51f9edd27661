#include "base/io_error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace morvex::base {
namespace {

TEST(IoErrorText, SystemMessageThenOsErrorCode) {
  EXPECT_EQ(io_error_text(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(io_error_text(EACCES), "Permission denied (os error 13)");
}

TEST(IoErrorText, LastErrorUsesErrno) {
  errno = ENOSPC;
  EXPECT_EQ(last_io_error_text(), "No space left on device (os error 28)");
  // A failure that left no code never reads as a success.
  errno = 0;
  EXPECT_EQ(last_io_error_text(), "the system gave no reason (no error code)");
}

}  // namespace
}  // namespace morvex::base
