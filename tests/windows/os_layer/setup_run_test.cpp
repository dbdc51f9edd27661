/*
 * Runs copies of a fake setup program through run_checked and checks the command line, the
 * waiting, the texts for exit codes, the handles passed on and the failures to start. Tests that
 * start the fake program copy it into a temporary folder of their own. Where a test must know what
 * the program saw, it names a record file in an environment variable, which has to be set before
 * the run because the program inherits it then. Errors come back as text in the result, so the
 * checks compare strings.
 */
#include "core/install/setup_run.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <string>

#include "base/local_memory_win32.h"
#include "base/wide_text_win32.h"
#include "core/http/stop_request.h"
#include "tests/support/base_path.h"
#include "tests/support/setup_run_cases.h"
#include "tests/windows/os_layer/windows_test_support.h"

namespace morvex::core {
namespace {

namespace fs = std::filesystem;
using test::copy_fake_setup;
using test::read_file;
using test::run_checked;
using test::ScopedEnv;
using test::TempDir;

// Points this process's standard output at another handle while it lives.
class StandardOutputTo {
 public:
  // The initializer list fetches the old handle before the body replaces it. SetStdHandle closes
  // nothing, so both handles stay with their owners.
  explicit StandardOutputTo(HANDLE handle) : previous_(::GetStdHandle(STD_OUTPUT_HANDLE)) {
    ::SetStdHandle(STD_OUTPUT_HANDLE, handle);
  }
  ~StandardOutputTo() { ::SetStdHandle(STD_OUTPUT_HANDLE, previous_); }
  // A copy would put the previous handle back a second time, at a moment of its own.
  StandardOutputTo(const StandardOutputTo&) = delete;
  StandardOutputTo& operator=(const StandardOutputTo&) = delete;

 private:
  HANDLE previous_;
};

TEST(RunSetup, StartsTheFileByItsQuotedPathWithTheTwoSwitchesAndWaitsForIt) {
  TempDir temp;
  // Spaces in both the folder and the file name make the quoting matter: unquoted, the path would
  // fall apart into several arguments.
  const fs::path dir = temp.path() / "a folder with spaces";
  fs::create_directory(dir);
  const fs::path program = dir / "My Setup exit-0.exe";
  copy_fake_setup(program);
  const fs::path record = temp.path() / "record.txt";
  const ScopedEnv record_variable(L"MORVEX_FAKE_SETUP_RECORD", record.native());

  const auto result = run_checked(program);

  ASSERT_TRUE(result.has_value()) << result.error();
  // The record reaches the program through the inherited environment; "finished" comes after a
  // pause, so only a caller that waited sees it.
  std::string expected = "\"";
  // The record starts with the command line, then the working directory. Its "none" line goes with
  // this test setting no MORVEX_FAKE_SETUP_HANDLE; the handle test below expects "failed" instead.
  expected += base::to_utf8(program.native()) + "\" /S /CURRENTUSER\n";
  expected += base::to_utf8(fs::current_path().native()) + "\nnone\nfinished\n";
  EXPECT_EQ(read_file(record), expected);
}

// After a stop request (the end of the session) no setup program starts. The request cannot be
// taken back, so it is made in a child; 0 when the run was refused and the program never ran.
[[noreturn]] void stop_then_run_setup(const fs::path& program, const fs::path& record) {
  request_stop();
  const auto result = run_checked(program);
  // The result is tested first because error() may only be read when there is no value.
  const bool refused = !result && result.error() == kInstallationStopped && !fs::exists(record);
  std::_Exit(refused ? 0 : 1);
}

TEST(RunSetupDeathTest, NoSetupProgramStartsAfterAStopRequest) {
  // In this style the child starts the test executable afresh and runs this test again up to
  // EXPECT_EXIT, so the stop request never touches the process that runs the other tests.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir temp;
  const fs::path program = temp.path() / "setup exit-0.exe";
  copy_fake_setup(program);
  const fs::path record = temp.path() / "record.txt";
  const ScopedEnv record_variable(L"MORVEX_FAKE_SETUP_RECORD", record.native());

  EXPECT_EXIT(stop_then_run_setup(program, record), ::testing::ExitedWithCode(0), "");
  EXPECT_FALSE(fs::exists(record));
}

TEST(WindowsExitStatusText, DecimalBelowTheHighBitHexadecimalWithIt) {
  test::expect_windows_exit_texts();
}

TEST(RunSetup, ExitCodesBecomeTheWindowsSetupTexts) {
  TempDir temp;
  const fs::path succeeding = temp.path() / "setup exit-0.exe";
  copy_fake_setup(succeeding);
  const auto success = run_checked(succeeding);
  EXPECT_TRUE(success.has_value()) << success.error();
  for (const auto& c : test::kWindowsExitCases) {
    // The copies share one folder and copy_file refuses an existing target, so each case needs an
    // ending of its own. An ending of "exit-0" would give "setup exit-0.exe".
    const std::string name = "setup " + std::string(c.fake_setup_ending) + ".exe";
    SCOPED_TRACE(name);
    const fs::path program = temp.path() / name;
    copy_fake_setup(program);
    const auto result = run_checked(program);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), test::windows_setup_failure(c.status_text));
  }
}

TEST(RunSetup, PassesOnTheStandardHandlesAndNoOtherInheritableHandle) {
  TempDir temp;
  // This name carries no exit ending, and the run is still expected to succeed.
  const fs::path program = temp.path() / "setup.exe";
  copy_fake_setup(program);
  const fs::path record = temp.path() / "record.txt";
  const fs::path output = temp.path() / "output.txt";

  // The null security attributes leave this handle not inheritable, unlike the event below.
  // FILE_SHARE_READ lets read_file open the output while this handle is still open.
  const base::KernelHandle output_file(::CreateFileW(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                                     nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                                     nullptr));
  ASSERT_NE(output_file.get(), INVALID_HANDLE_VALUE);
  // Inheritable, like a socket that the download left open: the setup program must not get it.
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  // Manual reset and not signaled at first: had the program set it, it would stay set until the
  // check after the run.
  const base::KernelHandle event(::CreateEventW(&inheritable, TRUE, FALSE, nullptr));
  ASSERT_NE(event.get(), nullptr);
  const ScopedEnv record_variable(L"MORVEX_FAKE_SETUP_RECORD", record.native());
  // An inherited handle has the same value in the child as here, so this decimal number would work
  // there if the event had been passed on.
  const ScopedEnv handle_variable(L"MORVEX_FAKE_SETUP_HANDLE",
                                  std::to_wstring(reinterpret_cast<std::uintptr_t>(event.get())));

  std::expected<void, std::string> result;
  {
    // The inner block ends the redirection before the checks, so the file stands in as standard
    // output for the run alone.
    const StandardOutputTo redirect(output_file.get());
    result = run_checked(program);
  }

  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(read_file(output), "fake setup output\n");
  // A timeout of 0 only polls. The event alone would also stay unset if the program had never
  // tried it, so the "failed" line in the record is needed as well.
  EXPECT_EQ(::WaitForSingleObject(event.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_NE(read_file(record).find("\nfailed\n"), std::string::npos) << read_file(record);
}

TEST(RunSetup, AProgramThatCannotStartGivesTheIoFailureText) {
  TempDir temp;
  const fs::path not_a_program = temp.path() / "setup.exe";
  // The two letters that open an executable are there, but no valid header follows, which Windows
  // reports as error 193, a bad executable format.
  test::write_file(not_a_program, "MZ but not a program");
  const struct {
    fs::path program;
    const char* os_error;
  } cases[] = {
      {temp.path() / "missing.exe", " (os error 2)"},
      {temp.path() / "missing folder" / "setup.exe", " (os error 3)"},
      {not_a_program, " (os error 193)"},
  };
  for (const auto& c : cases) {
    const auto result = run_checked(c.program);
    ASSERT_FALSE(result.has_value()) << c.program;
    EXPECT_TRUE(result.error().ends_with(c.os_error)) << result.error();
    // The text must be longer than the suffix, so a bare error number without a message does not
    // pass.
    EXPECT_GT(result.error().size(), std::string_view(c.os_error).size()) << result.error();
  }
}

}  // namespace
}  // namespace morvex::core
