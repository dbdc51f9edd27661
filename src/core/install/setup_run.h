// Runs a downloaded setup program silently for the current user and waits for it.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "base/native_file.h"
#include "base/path.h"

namespace morvex::core {

// The user text of a failed setup run, and the program's exit code when it ended by itself.
struct SetupFailure {
  std::string text;
  std::optional<std::int64_t> exit_code;
};

// Starts the program directly with exactly the arguments "/S" and "/CURRENTUSER". checked is the
// program held open since its last check: on Linux the program is started through it, so the file
// that runs is the one that was checked; on Windows it keeps the file from being changed.
std::expected<void, SetupFailure> run_setup_program(const base::Path& program,
                                                    const base::NativeFile& checked);

// run_setup_program with the failure's text only.
std::expected<void, std::string> run_setup(const base::Path& program,
                                           const base::NativeFile& checked);

// "exit code: 2" below 2^31, "exit code: 0xc0000005" with the high bit set.
std::string windows_exit_status_text(std::uint32_t exit_code);

// "Windows Setup exited with <exit status text>. Close the app and retry."
std::string windows_setup_failure_text(std::uint32_t exit_code);

}  // namespace morvex::core
