// The install lock across real processes: a child holds it, a killed child gives it back at once,
// and the lock file's place, permissions and refusals on Linux.
#include "core/install/install_lock.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/install_lock_cases.h"
#include "tests/support/lock_holder_process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace morvex::core {
namespace {

namespace fs = std::filesystem;
using test::LockHolderProcess;
using test::ScopedEnv;
using test::take_outcome;
using test::TempDir;

const fs::path kHolder = MORVEX_LOCK_HOLDER;

mode_t mode_of(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status.st_mode;
}

class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;
  ~ScopedUmask() { ::umask(previous_); }

 private:
  mode_t previous_;
};

// The home folder the password database gives the user, whatever HOME says.
fs::path account_home() {
  const passwd* entry = ::getpwuid(::geteuid());
  return entry != nullptr ? fs::path(entry->pw_dir) : fs::path();
}

// The lock is the user's one lock, so these tests take turns with every other suite that takes it
// (CTest's resource lock), and they do not run while an install of the user holds it.
class InstallLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (take_outcome() == "busy") GTEST_SKIP() << "an install of this user is running";
  }

  // What a test planted at the lock's place goes, so the user's later runs find a lock again.
  void TearDown() override {
    struct stat status {};
    if (::lstat(lock_file_.c_str(), &status) == 0 &&
        (!S_ISREG(status.st_mode) || status.st_uid != ::geteuid())) {
      fs::remove(lock_file_);
    }
  }

  fs::path lock_dir_ = account_home() / ".local" / "state" / "morvex-installer";
  fs::path lock_file_ = lock_dir_ / "install.lock";
};

std::unique_ptr<LockHolderProcess> start_holder() {
  return std::make_unique<LockHolderProcess>(kHolder);
}

TEST_F(InstallLockTest, AProcessHoldingItKeepsOthersOutAndItsDeathFreesItAtOnce) {
  test::play_lock_steps(test::kHolderDeathFreesTheLock, start_holder);
}

TEST_F(InstallLockTest, AProcessTakesItOnceAndAMovedLockStaysHeld) {
  test::play_lock_steps(test::kAProcessTakesItOnceAndAMovedLockStaysHeld, start_holder);
}

TEST_F(InstallLockTest, TheLockFileIsTheUsersAloneAndALinkIsNotFollowed) {
  {
    const ScopedUmask open_umask(0);
    std::optional<InstallLock> lock;
    ASSERT_EQ(take_outcome(&lock), "held");
    EXPECT_TRUE(S_ISREG(mode_of(lock_file_)));
    EXPECT_EQ(mode_of(lock_file_) & 07777, 0600u);
  }

  fs::remove(lock_file_);
  const TempDir elsewhere("morvex-lock-elsewhere-");
  const fs::path target = elsewhere.path() / "target";
  fs::create_symlink(target, lock_file_);
  const std::string outcome = take_outcome();
  EXPECT_EQ(
      outcome.rfind("error: Cannot make the installation lock " + lock_file_.string() + ": ", 0),
      0u)
      << outcome;
  EXPECT_FALSE(fs::exists(target));
  EXPECT_EQ(LockHolderProcess(kHolder).said(), outcome);
  fs::remove(lock_file_);
}

TEST_F(InstallLockTest, SomethingElseAtItsPlaceIsRefused) {
  fs::remove(lock_file_);
  ASSERT_EQ(::mkfifo(lock_file_.c_str(), 0600), 0);
  EXPECT_EQ(take_outcome(),
            "error: The installation lock " + lock_file_.string() + " is not a regular file.");
  fs::remove(lock_file_);

  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  std::ofstream(lock_file_).put('x');
  ASSERT_EQ(::chown(lock_file_.c_str(), 65534, 65534), 0);
  EXPECT_EQ(take_outcome(),
            "error: The installation lock " + lock_file_.string() + " belongs to another user.");
}

// The place follows from the user id: a run meets the holder started with none of the variables,
// whatever its own environment says, and leaves nothing where its environment points.
TEST_F(InstallLockTest, EveryRunOfTheUserMeetsWhateverItsEnvironment) {
  const TempDir scratch("morvex-lock-env-");
  const auto private_dir = [&](const std::string& name) {
    const fs::path dir = scratch.path() / name;
    fs::create_directory(dir);
    fs::permissions(dir, fs::perms::owner_all);
    return dir;
  };
  const fs::path own_runtime = private_dir("runtime");
  const fs::path foreign_runtime = private_dir("foreign-runtime");
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(foreign_runtime.c_str(), 65534, 65534), 0);
  }
  const fs::path linked_runtime = scratch.path() / "linked-runtime";
  fs::create_symlink(private_dir("link-target"), linked_runtime);
  const fs::path other_home = private_dir("home");
  const fs::path other_state = private_dir("state");

  struct Case {
    std::string name;
    std::optional<std::string> runtime;
    std::optional<std::string> home;
    std::optional<std::string> state_home;
  };
  std::vector<Case> cases = {
      {"none of the variables", std::nullopt, std::nullopt, std::nullopt},
      {"a private runtime folder", own_runtime.string(), std::nullopt, std::nullopt},
      {"a linked runtime folder", linked_runtime.string(), std::nullopt, std::nullopt},
      {"a relative runtime folder", "run/user", std::nullopt, std::nullopt},
      {"another home and state folder", std::nullopt, other_home.string(), other_state.string()},
      {"all of them elsewhere", own_runtime.string(), other_home.string(), other_state.string()},
  };
  if (root) {
    cases.push_back(
        {"a runtime folder of another user", foreign_runtime.string(), std::nullopt, std::nullopt});
  }

  std::unique_ptr<LockHolderProcess> holder;
  {
    const ScopedEnv runtime_env("XDG_RUNTIME_DIR", std::nullopt);
    const ScopedEnv home_env("HOME", std::nullopt);
    const ScopedEnv state_env("XDG_STATE_HOME", std::nullopt);
    holder = start_holder();
  }
  ASSERT_EQ(holder->said(), "held");
  EXPECT_EQ(mode_of(lock_dir_) & 07777, 0700u);
  EXPECT_TRUE(S_ISREG(mode_of(lock_file_)));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ScopedEnv runtime_env("XDG_RUNTIME_DIR", c.runtime);
    const ScopedEnv home_env("HOME", c.home);
    const ScopedEnv state_env("XDG_STATE_HOME", c.state_home);
    EXPECT_EQ(take_outcome(), "busy");
    EXPECT_EQ(LockHolderProcess(kHolder).said(), "busy");
  }
  holder.reset();
  for (const auto& entry : fs::recursive_directory_iterator(scratch.path())) {
    EXPECT_TRUE(entry.is_directory()) << entry.path() << " was made";
  }
}

}  // namespace
}  // namespace morvex::core
