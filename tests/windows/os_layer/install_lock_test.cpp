// The install lock on Windows across real processes: a child holds the mutex, a killed child
// leaves it abandoned and free at once, and the mutex lets only the user and SYSTEM in.
#include "core/install/install_lock.h"

#include <windows.h>
// windows.h first: aclapi.h and sddl.h depend on its types.
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "base/local_memory_win32.h"
#include "base/process_user_win32.h"
#include "base/wide_text_win32.h"
#include "tests/support/install_lock_cases.h"
#include "tests/windows/os_layer/windows_test_support.h"

namespace morvex::core {
namespace {

using base::KernelHandle;
using test::take_outcome;

// The lock holder program (tests/support/lock_holder.cpp) as a child process: it says "held",
// "busy" or "error: <text>", and holding the lock keeps it until its input ends.
class LockHolderProcess {
 public:
  LockHolderProcess() {
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE input_read = nullptr;
    HANDLE input_write = nullptr;
    HANDLE output_read = nullptr;
    HANDLE output_write = nullptr;
    if (!::CreatePipe(&input_read, &input_write, &inherited, 0) ||
        !::CreatePipe(&output_read, &output_write, &inherited, 0)) {
      throw std::runtime_error("CreatePipe failed");
    }
    const KernelHandle child_input(input_read);
    const KernelHandle child_output(output_write);
    input_.reset(input_write);
    output_.reset(output_read);
    ::SetHandleInformation(input_write, HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(output_read, HANDLE_FLAG_INHERIT, 0);

    const std::wstring program = (test::executable_dir() / L"morvex_lock_holder.exe").native();
    std::wstring command_line = L"\"" + program + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input_read;
    startup.hStdOutput = output_write;
    startup.hStdError = output_write;
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                          nullptr, &startup, &info)) {
      throw std::runtime_error("cannot start " + base::to_utf8(program));
    }
    ::CloseHandle(info.hThread);
    process_.reset(info.hProcess);
  }

  // Everything up to the first newline, or all it wrote before it ended.
  std::string said() {
    if (said_) return *said_;
    std::string line;
    char c = 0;
    DWORD count = 0;
    while (::ReadFile(output_.get(), &c, 1, &count, nullptr) && count == 1 && c != '\n') {
      if (c != '\r') line += c;
    }
    said_ = line;
    return line;
  }

  // Ends it as a crash would: it lets nothing go itself.
  void kill() {
    ::TerminateProcess(process_.get(), 9);
    ::WaitForSingleObject(process_.get(), INFINITE);
  }

  // Ends its input, so that it lets the lock go and exits; its exit code.
  DWORD finish() {
    input_.reset();
    ::WaitForSingleObject(process_.get(), INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(process_.get(), &code);
    return code;
  }

  ~LockHolderProcess() {
    if (process_ && ::WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT) kill();
  }

 private:
  KernelHandle process_;
  KernelHandle input_;
  KernelHandle output_;
  std::optional<std::string> said_;
};

std::wstring user_sid_text() {
  const auto user = base::ProcessUser::of_this_process();
  EXPECT_TRUE(user.has_value());
  wchar_t* raw = nullptr;
  EXPECT_TRUE(::ConvertSidToStringSidW(user->sid(), &raw));
  const base::LocalMemory<wchar_t> text(raw);
  return text.get();
}

std::wstring lock_name() {
  return L"Global\\MorvexInstaller.Install." + user_sid_text();
}

std::unique_ptr<LockHolderProcess> start_holder() {
  return std::make_unique<LockHolderProcess>();
}

// Killed, the holder leaves the mutex abandoned: the next take has it. The mutex would take a
// second wait on the same thread: the lock does not.
TEST(InstallLock, AProcessHoldingItKeepsOthersOutAndItsDeathFreesItAtOnce) {
  test::play_lock_steps(test::kHolderDeathFreesTheLock, start_holder);
}

TEST(InstallLock, AProcessTakesItOnceAndAMovedLockStaysHeld) {
  test::play_lock_steps(test::kAProcessTakesItOnceAndAMovedLockStaysHeld, start_holder);
}

TEST(InstallLock, OnlyTheUserAndSystemMayOpenIt) {
  std::optional<InstallLock> lock;
  ASSERT_EQ(take_outcome(&lock), "held");
  const KernelHandle mutex(::OpenMutexW(READ_CONTROL, FALSE, lock_name().c_str()));
  ASSERT_TRUE(mutex) << ::GetLastError();

  PSECURITY_DESCRIPTOR raw = nullptr;
  ASSERT_EQ(::GetSecurityInfo(mutex.get(), SE_KERNEL_OBJECT,
                              OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, nullptr, nullptr, &raw),
            static_cast<DWORD>(ERROR_SUCCESS));
  const base::LocalMemory<void> descriptor(raw);
  wchar_t* text = nullptr;
  ASSERT_TRUE(::ConvertSecurityDescriptorToStringSecurityDescriptorW(
      raw, SDDL_REVISION_1, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &text,
      nullptr));
  const base::LocalMemory<wchar_t> rules(text);
  // Owned by the user, entries for the user and SYSTEM only, none inherited from the namespace.
  const std::wstring sid = user_sid_text();
  const std::wstring expected = L"O:" + sid + L"D:P(A;;0x1f0001;;;" + sid + L")(A;;0x1f0001;;;SY)";
  EXPECT_EQ(base::to_utf8(rules.get()), base::to_utf8(expected));
}

TEST(InstallLock, ItsNameTakenBySomethingElseIsRefused) {
  {
    // Another kind of object under the name.
    const KernelHandle squatter(::CreateEventW(nullptr, TRUE, FALSE, lock_name().c_str()));
    ASSERT_TRUE(squatter);
    const std::string outcome = take_outcome();
    EXPECT_EQ(outcome.rfind("error: Cannot make the installation lock: ", 0), 0u) << outcome;
  }
  {
    // A mutex of the name made first by another account, open to everybody.
    PSECURITY_DESCRIPTOR raw = nullptr;
    ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(
        L"O:SYD:(A;;GA;;;WD)", SDDL_REVISION_1, &raw, nullptr));
    const base::LocalMemory<void> descriptor(raw);
    SECURITY_ATTRIBUTES attributes{sizeof attributes, raw, FALSE};
    const KernelHandle squatter(::CreateMutexW(&attributes, FALSE, lock_name().c_str()));
    if (!squatter) GTEST_SKIP() << "this account cannot make an object owned by SYSTEM";
    EXPECT_EQ(take_outcome(), "error: The installation lock " + base::to_utf8(lock_name()) +
                                  " belongs to another user.");
  }
  EXPECT_EQ(take_outcome(), "held");
}

}  // namespace
}  // namespace morvex::core
