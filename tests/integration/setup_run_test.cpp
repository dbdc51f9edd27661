#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "core/install/setup_run.h"
#include "tests/integration/setup_program.h"
#include "tests/support/base_path.h"
#include "tests/support/setup_run_cases.h"
#include "tests/support/temp_dir.h"

namespace morvex::core {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::read_file;
using test::run_checked;
using test::setup_script;
using test::TempDir;
using test::write_file;

TEST(WindowsExitStatusText, DecimalBelowTheHighBitHexadecimalWithIt) {
  test::expect_windows_exit_texts();
}

TEST(WindowsSetupFailureText, NamesTheExitStatusBetweenTheFixedWords) {
  EXPECT_EQ(windows_setup_failure_text(2),
            "Windows Setup exited with exit code: 2. Close the app and retry.");
  EXPECT_EQ(windows_setup_failure_text(3'221'225'477),
            "Windows Setup exited with exit code: 0xc0000005. Close the app and retry.");
}

TEST(RunSetup, StartsTheFileDirectlyWithTheTwoSwitchesAndWaitsForIt) {
  TempDir temp;
  const fs::path dir = temp.path() / "a folder with spaces";
  fs::create_directory(dir);
  const fs::path program = dir / "my setup.run";
  const fs::path record = temp.path() / "record";
  // Ends only after a pause, so a caller that does not wait would miss the last line.
  write_file(program, setup_script(record, "sleep 0.3; echo finished >> \"" + record.string() +
                                               "\"; exit 0"));
  // Written readable and writable by the owner alone, as a download is.
  fs::permissions(program, fs::perms::owner_read | fs::perms::owner_write);

  auto result = run_checked(program);

  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(read_file(record), "[" + program.string() + "]\n[/S]\n[/CURRENTUSER]\n" +
                                   fs::current_path().string() + "\npresent\nfinished\n");
  // Runnable by its owner, and by nobody else nor writable by anybody else.
  EXPECT_EQ(fs::status(program).permissions(), fs::perms::owner_all);
}

// The program that runs is the file held since the check, whatever became of its name in the
// folder after it.
TEST(RunSetup, TheCheckedFileRunsWhateverBecameOfItsName) {
  TempDir temp;
  const fs::path program = temp.path() / "setup.run";
  const fs::path record = temp.path() / "record";
  const struct {
    const char* name;
    std::function<void()> change;
  } cases[] = {
      {"replaced by another file",
       [&] {
         const fs::path other = temp.path() / "other.run";
         write_file(other, "#!/bin/sh\necho other > " + test::shell_quote(record.string()) + "\n");
         fs::permissions(other, fs::perms::owner_all);
         fs::rename(other, program);
       }},
      {"removed", [&] { fs::remove(program); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(record);
    write_file(program, "#!/bin/sh\necho checked > " + test::shell_quote(record.string()) + "\n");
    auto checked = base::NativeFile::open_held(test::to_base_path(program));
    ASSERT_TRUE(checked.has_value()) << checked.error();
    c.change();

    auto result = run_setup(test::to_base_path(program), *checked);

    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(read_file(record), "checked\n");
  }
}

TEST(RunSetup, NonZeroExitAndSignalsBecomeFailureTexts) {
  TempDir temp;
  const struct {
    std::string ending;
    std::string text;
  } cases[] = {
      {"exit 1", "Setup exited with exit status: 1. Close the app and retry."},
      {"exit 2", "Setup exited with exit status: 2. Close the app and retry."},
      {"exit 255", "Setup exited with exit status: 255. Close the app and retry."},
      {"kill -KILL $$", "Setup exited with signal: 9 (SIGKILL). Close the app and retry."},
      {"kill -SEGV $$", "Setup exited with signal: 11 (SIGSEGV). Close the app and retry."},
  };
  for (const auto& c : cases) {
    const fs::path program = temp.path() / "setup.run";
    write_file(program, setup_script(temp.path() / "record", c.ending));
    auto result = run_checked(program);
    ASSERT_FALSE(result.has_value()) << c.ending;
    EXPECT_EQ(result.error(), c.text);
    fs::remove(program);
  }
}

// The setup program starts with default signal handling even where the installer ignores a signal.
TEST(RunSetup, IgnoredSignalsAreNotPassedOn) {
  TempDir temp;
  const fs::path program = temp.path() / "setup.run";
  write_file(program, setup_script(temp.path() / "record", "kill -PIPE $$; exit 0"));
  struct sigaction ignore {};
  struct sigaction previous {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &previous);

  auto result = run_checked(program);

  ::sigaction(SIGPIPE, &previous, nullptr);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "Setup exited with signal: 13 (SIGPIPE). Close the app and retry.");
}

// A handler installed without SA_RESTART interrupts the wait for the setup program; the wait goes
// on until the program ends.
TEST(RunSetup, SignalHandledDuringTheRunIsNotAFailure) {
  TempDir temp;
  const fs::path program = temp.path() / "setup.run";
  const fs::path started = temp.path() / "started";
  const fs::path go_on = temp.path() / "go-on";
  // Runs until told to go on, or until its folder is gone should the runner stop waiting early.
  const std::string started_file = test::shell_quote(started.string());
  write_file(program, setup_script(temp.path() / "record",
                                   "touch " + started_file + "; while [ -e " + started_file +
                                       " ] && [ ! -e " + test::shell_quote(go_on.string()) +
                                       " ]; do sleep 0.02; done; exit 0"));
  struct sigaction handler {};
  struct sigaction previous {};
  handler.sa_handler = [](int) {};
  ::sigemptyset(&handler.sa_mask);
  handler.sa_flags = 0;
  ::sigaction(SIGUSR1, &handler, &previous);

  std::atomic<bool> returned = false;
  std::expected<void, std::string> result;
  std::thread runner([&] {
    result = run_checked(program);
    returned = true;
  });
  for (int i = 0; i < 1000 && !returned && !fs::exists(started); ++i)
    std::this_thread::sleep_for(10ms);
  // Several times over the run, so that at least one lands while the runner is in its wait.
  for (int i = 0; i < 5 && !returned; ++i) {
    ::pthread_kill(runner.native_handle(), SIGUSR1);
    std::this_thread::sleep_for(20ms);
  }
  write_file(go_on, "");
  runner.join();
  ::sigaction(SIGUSR1, &previous, nullptr);

  EXPECT_TRUE(fs::exists(started));
  ASSERT_TRUE(result.has_value()) << result.error();
}

TEST(RunSetup, ProgramThatCannotStartGivesTheIoFailureText) {
  TempDir temp;
  write_file(temp.path() / "not-a-program", "plain text, neither a binary nor a script\n");
  write_file(temp.path() / "no-interpreter", "#!/nonexistent/interpreter\nexit 0\n");
  fs::create_directory(temp.path() / "folder");
  const struct {
    fs::path program;
    std::string text;
  } cases[] = {
      {temp.path() / "missing", "No such file or directory (os error 2)"},
      {temp.path() / "not-a-program", "Exec format error (os error 8)"},
      {temp.path() / "no-interpreter", "No such file or directory (os error 2)"},
      // Refused when it is opened to be held, before anything starts.
      {temp.path() / "folder", "a folder, not a regular file"},
  };
  for (const auto& c : cases) {
    auto result = run_checked(c.program);
    ASSERT_FALSE(result.has_value()) << c.program;
    EXPECT_EQ(result.error(), c.text) << c.program;
  }
}

// The outcome of run_checked in a child process that has /proc hidden under an empty tmpfs, as a
// minimal container has no /proc: "done", the failure text, or "skip: <why>" without the rights.
std::string run_checked_without_proc(const fs::path& program) {
  int ends[2];
  if (::pipe(ends) != 0) return "skip: no pipe";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ends[0]);
    std::string said;
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("none", "/proc", "tmpfs", 0, nullptr) != 0) {
      said = std::string("skip: cannot hide /proc: ") + std::strerror(errno);
    } else if (::access("/proc/self/fd", F_OK) == 0) {
      said = "skip: /proc is still there";
    } else {
      auto result = run_checked(program);
      said = result ? "done" : result.error();
    }
    (void)!::write(ends[1], said.data(), said.size());
    ::_exit(0);
  }
  ::close(ends[1]);
  std::string said;
  char buffer[256];
  ssize_t count = 0;
  while ((count = ::read(ends[0], buffer, sizeof buffer)) > 0)
    said.append(buffer, static_cast<std::size_t>(count));
  ::close(ends[0]);
  ::waitpid(child, nullptr, 0);
  return said;
}

TEST(RunSetup, WithoutProcAProgramStartsAndAScriptSaysWhatIsMissing) {
  TempDir temp;
  const fs::path script = temp.path() / "script.run";
  write_file(script, setup_script(temp.path() / "record", "exit 0"));
  const struct {
    fs::path program;
    std::string outcome;
  } cases[] = {
      {"/bin/true", "done"},
      {"/bin/false", "Setup exited with exit status: 1. Close the app and retry."},
      {script,
       "Cannot start a setup script without /proc: its interpreter reads it through /dev/fd, "
       "and /proc is not mounted."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    // A copy as a download would be: the user's own file, not yet executable.
    const fs::path program = temp.path() / ("setup-" + c.program.filename().string());
    if (c.program != script) {
      fs::copy_file(c.program, program);
      fs::permissions(program, fs::perms::owner_read | fs::perms::owner_write);
    }
    const std::string outcome = run_checked_without_proc(c.program == script ? script : program);
    if (outcome.starts_with("skip: ")) GTEST_SKIP() << outcome;
    EXPECT_EQ(outcome, c.outcome);
  }
  EXPECT_FALSE(fs::exists(temp.path() / "record"));
}

}  // namespace
}  // namespace morvex::core
