#include "core/install/setup_run.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace morvex::core {
namespace {

TEST(WindowsExitStatusText, DecimalBelowTheHighBitHexadecimalWithIt) {
  const struct {
    std::uint32_t code;
    std::string text;
  } cases[] = {
      {1, "exit code: 1"},
      {2, "exit code: 2"},
      {1602, "exit code: 1602"},
      {0x7fff'ffff, "exit code: 2147483647"},
      {0x8000'0000, "exit code: 0x80000000"},
      {3'221'225'477, "exit code: 0xc0000005"},
      {0xffff'ffff, "exit code: 0xffffffff"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(windows_exit_status_text(c.code), c.text) << c.code;
  }
}

TEST(WindowsSetupFailureText, NamesTheExitStatusBetweenTheFixedWords) {
  EXPECT_EQ(windows_setup_failure_text(2),
            "Windows Setup exited with exit code: 2. Close the app and retry.");
  EXPECT_EQ(windows_setup_failure_text(3'221'225'477),
            "Windows Setup exited with exit code: 0xc0000005. Close the app and retry.");
}

}  // namespace
}  // namespace morvex::core
