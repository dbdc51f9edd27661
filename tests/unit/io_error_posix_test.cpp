/*
 * Fixes the wording of system errors, whether the code is passed in or taken from errno.
 */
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
  // Set right before the call, as other library calls may overwrite errno.
  errno = ENOSPC;
  EXPECT_EQ(last_io_error_text(), "No space left on device (os error 28)");
}

}  // namespace
}  // namespace morvex::base
