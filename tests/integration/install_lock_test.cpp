// The install lock across real processes: a child holds it, a killed child gives it back at once,
// and the lock file's place, permissions and refusals on Linux.
#include "core/install/install_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "lock_holder_process.h"
#include "scoped_env.h"
#include "temp_dir.h"

namespace morvex::core {
namespace {

namespace fs = std::filesystem;
using test::LockHolderProcess;
using test::ScopedEnv;
using test::TempDir;

const fs::path kHolder = MORVEX_LOCK_HOLDER;

// What a take in this process gives: "held", "busy" or the error text.
std::string take_outcome(std::optional<InstallLock>* keep = nullptr) {
  auto lock = InstallLock::try_take();
  if (!lock) return "error: " + lock.error();
  if (!*lock) return "busy";
  if (keep != nullptr) *keep = std::move(*lock);
  return "held";
}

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

// Every test gets a private runtime folder of its own, so that nothing else of the user's
// installs is locked out, and nothing of theirs locks the test out.
class InstallLockTest : public ::testing::Test {
 protected:
  TempDir runtime_{"morvex-lock-runtime-"};
  ScopedEnv runtime_env_{"XDG_RUNTIME_DIR", runtime_.path().string()};
  fs::path lock_file_ = runtime_.path() / "morvex-installer.lock";
};

TEST_F(InstallLockTest, AProcessHoldingItKeepsOthersOutAndItsDeathFreesItAtOnce) {
  auto holder = std::make_unique<LockHolderProcess>(kHolder);
  ASSERT_EQ(holder->said(), "held");
  EXPECT_EQ(take_outcome(), "busy");
  EXPECT_EQ(LockHolderProcess(kHolder).said(), "busy");

  // Killed, it gives nothing back itself: the kernel does, before the child is reaped.
  holder->kill();
  std::optional<InstallLock> ours;
  ASSERT_EQ(take_outcome(&ours), "held");
  EXPECT_EQ(LockHolderProcess(kHolder).said(), "busy");

  ours.reset();
  LockHolderProcess next(kHolder);
  EXPECT_EQ(next.said(), "held");
  EXPECT_EQ(next.finish(), 0);
  // A holder that ends normally gives it back too.
  EXPECT_EQ(take_outcome(), "held");
}

TEST_F(InstallLockTest, AProcessTakesItOnceAndAMovedLockStaysHeld) {
  std::optional<InstallLock> first;
  ASSERT_EQ(take_outcome(&first), "held");
  EXPECT_EQ(take_outcome(), "busy");

  // The moved-from locks give nothing back when they go.
  InstallLock moved = std::move(*first);
  first.reset();
  EXPECT_EQ(LockHolderProcess(kHolder).said(), "busy");
  InstallLock assigned = std::move(moved);
  moved = std::move(assigned);
  EXPECT_EQ(LockHolderProcess(kHolder).said(), "busy");

  // Assigning over the held lock lets it go.
  moved = std::move(assigned);
  EXPECT_EQ(LockHolderProcess(kHolder).said(), "held");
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
  const fs::path target = runtime_.path() / "elsewhere";
  fs::create_symlink(target, lock_file_);
  const std::string outcome = take_outcome();
  EXPECT_EQ(
      outcome.rfind("error: Cannot make the installation lock " + lock_file_.string() + ": ", 0),
      0u)
      << outcome;
  EXPECT_FALSE(fs::exists(target));
  EXPECT_EQ(LockHolderProcess(kHolder).said(), outcome);
}

TEST_F(InstallLockTest, SomethingElseAtItsPlaceIsRefused) {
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

// The folder the system makes for the user's sessions, when this machine has one.
std::optional<fs::path> system_runtime_dir() {
  const fs::path dir = fs::path("/run/user") / std::to_string(::geteuid());
  struct stat status {};
  if (::lstat(dir.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) ||
      status.st_uid != ::geteuid() || (status.st_mode & 077) != 0) {
    return std::nullopt;
  }
  return dir;
}

TEST(InstallLockPlace, WithoutAPrivateRuntimeFolderItLivesInTheStateFolder) {
  if (system_runtime_dir()) GTEST_SKIP() << "the user's sessions have a runtime folder here";
  const TempDir home("morvex-lock-home-");
  const TempDir open_runtime("morvex-lock-open-runtime-");
  fs::permissions(open_runtime.path(), fs::perms::others_read | fs::perms::others_exec,
                  fs::perm_options::add);
  const fs::path state = home.path() / "state";
  const fs::path default_state = home.path() / ".local" / "state";
  struct Case {
    std::string name;
    std::optional<std::string> runtime;
    std::optional<std::string> state_home;
    fs::path expected_dir;
  };
  const std::vector<Case> cases = {
      {"no runtime folder", std::nullopt, state.string(), state / "morvex-installer"},
      {"a relative runtime folder", "run/user", state.string(), state / "morvex-installer"},
      {"a runtime folder others can enter", open_runtime.path().string(), state.string(),
       state / "morvex-installer"},
      {"no state folder either", std::nullopt, std::nullopt, default_state / "morvex-installer"},
      {"a relative state folder", "", "state", default_state / "morvex-installer"},
  };
  const ScopedEnv home_env("HOME", home.path().string());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ScopedEnv runtime_env("XDG_RUNTIME_DIR", c.runtime);
    const ScopedEnv state_env("XDG_STATE_HOME", c.state_home);
    std::optional<InstallLock> lock;
    ASSERT_EQ(take_outcome(&lock), "held");
    EXPECT_EQ(mode_of(c.expected_dir) & 07777, 0700u);
    EXPECT_TRUE(S_ISREG(mode_of(c.expected_dir / "install.lock")));
    EXPECT_EQ(LockHolderProcess(kHolder).said(), "busy");
    EXPECT_FALSE(fs::exists(open_runtime.path() / "morvex-installer.lock"));
  }
}

}  // namespace
}  // namespace morvex::core
