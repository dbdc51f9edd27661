/*
 * Turns setup results into user text: run_setup keeps the message and drops the exit code, and
 * windows_setup_failure_text wraps the worded exit status.
 */
#include <charconv>
#include <utility>

#include "core/install/setup_run.h"

namespace morvex::core {

// Windows reports NTSTATUS crash codes such as 0xc0000005 as exit codes; they read as hexadecimal.
std::string windows_exit_status_text(std::uint32_t exit_code) {
  const bool high_bit = (exit_code & 0x8000'0000u) != 0;
  char digits[16];
  // At most ten decimal digits or eight hexadecimal ones fit in the 16 characters, so to_chars
  // cannot run out of room. 2 gives "2"; 0xc0000005 gives "c0000005".
  const auto end = std::to_chars(digits, digits + sizeof digits, exit_code, high_bit ? 16 : 10).ptr;
  return std::string(high_bit ? "exit code: 0x" : "exit code: ") + std::string(digits, end);
}

std::expected<void, std::string> run_setup(const base::Path& program,
                                           const base::NativeFile& checked) {
  auto ran = run_setup_program(program, checked);
  if (!ran) return std::unexpected(std::move(ran.error().text));
  return {};
}

std::string windows_setup_failure_text(std::uint32_t exit_code) {
  return "Windows Setup exited with " + windows_exit_status_text(exit_code) +
         ". Close the app and retry.";
}

}  // namespace morvex::core
