// What the setup run's tests share on each platform: the run of a checked program, and the Windows
// exit codes with the text each becomes, checked through the functions that make the texts and, on
// Windows, from a real program's exit.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/native_file.h"
#include "core/install/setup_run.h"
#include "tests/support/base_path.h"

namespace morvex::test {

// Holds the program open as the install does from its last check on, and runs it.
inline std::expected<void, std::string> run_checked(const std::filesystem::path& program) {
  auto checked = base::NativeFile::open_held(to_base_path(program));
  if (!checked) return std::unexpected(checked.error());
  return core::run_setup(to_base_path(program), *checked);
}

struct WindowsExitCase {
  std::uint32_t code;
  std::string_view status_text;
  // The part of the Windows fake setup program's file name that makes it end with this code.
  std::string_view fake_setup_ending;
};

inline constexpr WindowsExitCase kWindowsExitCases[] = {
    {1, "exit code: 1", "exit-1"},
    {2, "exit code: 2", "exit-2"},
    {1602, "exit code: 1602", "exit-1602"},
    {0x7fff'ffff, "exit code: 2147483647", "exit-2147483647"},
    {0x8000'0000, "exit code: 0x80000000", "exit-2147483648"},
    {3'221'225'477, "exit code: 0xc0000005", "crash"},
    {0xffff'ffff, "exit code: 0xffffffff", "exit-4294967295"},
};

inline std::string windows_setup_failure(std::string_view status_text) {
  return "Windows Setup exited with " + std::string(status_text) + ". Close the app and retry.";
}

inline void expect_windows_exit_texts() {
  for (const auto& c : kWindowsExitCases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(core::windows_exit_status_text(c.code), c.status_text);
    EXPECT_EQ(core::windows_setup_failure_text(c.code), windows_setup_failure(c.status_text));
  }
}

}  // namespace morvex::test
