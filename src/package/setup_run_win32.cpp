/*
 * Runs a setup program with fixed switches, waits for it without a time limit and turns its exit
 * code into success or an error text. A failing system call is reported with the system's last
 * error instead.
 */
#include <windows.h>

#include <string>

#include "io_error.h"
#include "setup_run.h"

namespace morvex {
namespace {

// Closes its handle once; copying is deleted because two owners would close it twice.
class OwnedHandle {
 public:
  explicit OwnedHandle(HANDLE handle) : handle_(handle) {}
  ~OwnedHandle() {
    if (handle_ != nullptr) ::CloseHandle(handle_);
  }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;

  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

}  // namespace

std::expected<void, std::string> run_setup(const std::filesystem::path& program) {
  // The program is named explicitly so that nothing is searched for, and quoted in the command
  // line so that a path with spaces stays the program's first argument.
  std::wstring command_line = L"\"" + program.wstring() + L"\" /S /CURRENTUSER";

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  // The child uses this process's standard streams, which also needs the TRUE for handle
  // inheritance in CreateProcessW.
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);

  PROCESS_INFORMATION info{};
  // CreateProcessW may write into the command line, so it gets a mutable buffer.
  if (!::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        nullptr, &startup, &info)) {
    return std::unexpected(last_io_error_text());
  }
  // Closing these handles does not end the child.
  const OwnedHandle process(info.hProcess);
  const OwnedHandle thread(info.hThread);

  if (::WaitForSingleObject(process.get(), INFINITE) == WAIT_FAILED) {
    return std::unexpected(last_io_error_text());
  }
  // Read only after the wait, since a running process reports a placeholder code.
  DWORD exit_code = 0;
  if (!::GetExitCodeProcess(process.get(), &exit_code)) {
    return std::unexpected(last_io_error_text());
  }
  if (exit_code == 0) return {};
  return std::unexpected(windows_setup_failure_text(exit_code));
}

}  // namespace morvex
