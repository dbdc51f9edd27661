// Helpers of the Windows suites: environment changes undone at the end,
// whole-file reads and writes, and the helper programs built beside the test executables.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "tests/support/temp_dir.h"

namespace morvex::test {

// Sets (or, with nullopt, removes) a variable in both the C runtime's environment and the
// process's own, which Windows functions such as GetTempPathW read, and restores it at the end.
class ScopedEnv {
 public:
  ScopedEnv(std::wstring name, std::optional<std::wstring> value);
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv();

 private:
  std::wstring name_;
  std::optional<std::wstring> previous_;
};

// True when Wine runs the test rather than Windows.
bool running_under_wine();

// The folder of the running test executable; the helper programs are built into it.
std::filesystem::path executable_dir();

// The fake setup program (fake_setup.cpp) copied to path: its file name chooses how it ends.
void copy_fake_setup(const std::filesystem::path& path);

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view contents);

}  // namespace morvex::test
