// The single-instance guard with real sockets and locks in a private runtime directory.
#include "shell/single_instance.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>

namespace morvex::shell {
namespace {

namespace fs = std::filesystem;

// Points XDG_RUNTIME_DIR at a directory named after the process id before each test body runs, so
// claim_instance puts its socket where the test can look for it. The destructor deletes the
// directory, so a later test in the same process starts with an empty one at the same path.
class SingleInstance : public ::testing::Test {
 protected:
  SingleInstance() {
    runtime_dir_ = fs::temp_directory_path() / ("morvex-si-test-" + std::to_string(::getpid()));
    fs::create_directories(runtime_dir_);
    // The mode from create_directories depends on the umask. The exact mode 0700 is needed because
    // a directory open to others is passed over, and the socket would then not be found here.
    fs::permissions(runtime_dir_, fs::perms::owner_all, fs::perm_options::replace);
    ::setenv("XDG_RUNTIME_DIR", runtime_dir_.c_str(), 1);
  }
  ~SingleInstance() override { fs::remove_all(runtime_dir_); }

  fs::path runtime_dir_;
  const std::string identifier_ = "com.morvex.installer-test";
};

// Claims with an empty SecondStart and expects to become the running instance. The guard is moved
// out of the result so that the caller's scope decides how long the claim lasts. If the claim was
// handed over instead, std::get throws and the test fails.
InstanceGuard claim_running(std::string_view identifier) {
  auto claim = claim_instance(identifier, {});
  EXPECT_TRUE(claim) << claim.error();
  EXPECT_TRUE(std::holds_alternative<InstanceGuard>(*claim));
  return std::move(std::get<InstanceGuard>(*claim));
}

TEST_F(SingleInstance, ALaterStartHandsItsArgumentsAndDirectoryToTheRunningOne) {
  InstanceGuard running = claim_running(identifier_);
  std::promise<SecondStart> received;
  running.listen([&](SecondStart start) { received.set_value(std::move(start)); });

  // A space and non-ASCII letters show that arguments arrive whole and unchanged, not split or
  // re-encoded.
  const SecondStart second{{"/opt/morvex-installer", "--flag", "with space", "ünï"}, "/home/user"};
  const auto claim = claim_instance(identifier_, second);
  ASSERT_TRUE(claim) << claim.error();
  EXPECT_TRUE(std::holds_alternative<HandedOver>(*claim));

  auto future = received.get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  const SecondStart got = future.get();
  EXPECT_EQ(got.args, second.args);
  EXPECT_EQ(got.cwd, second.cwd);
}

TEST_F(SingleInstance, ASocketLeftByACrashedRunIsReplaced) {
  // A socket file that nobody listens on any more, as a killed process leaves it.
  const fs::path socket_path = runtime_dir_ / (identifier_ + ".sock");
  {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socket_path.c_str());
    // bind creates the socket file and close does not unlink it, so the path stays behind with no
    // listener.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
  }
  ASSERT_TRUE(fs::exists(socket_path));

  // The file alone must not count as a running instance. The handover further down then shows that
  // the new socket at this path really takes connections.
  InstanceGuard running = claim_running(identifier_);
  std::promise<void> received;
  running.listen([&](SecondStart) { received.set_value(); });
  const auto claim = claim_instance(identifier_, {});
  ASSERT_TRUE(claim) << claim.error();
  EXPECT_TRUE(std::holds_alternative<HandedOver>(*claim));
  EXPECT_EQ(received.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
}

TEST_F(SingleInstance, WhenTheRunningInstanceEndsTheNextStartRuns) {
  { InstanceGuard first = claim_running(identifier_); }
  InstanceGuard second = claim_running(identifier_);
  // Only the socket is user-private; its directory decides nothing.
  struct stat info {};
  ASSERT_EQ(::stat((runtime_dir_ / (identifier_ + ".sock")).c_str(), &info), 0);
  // The mask 077 keeps the group and other bits: mode 0600 gives 0 and passes, 0644 gives 044 and
  // fails.
  EXPECT_EQ(info.st_mode & 077, 0U);
}

TEST_F(SingleInstance, ARuntimeDirectoryOpenToOthersIsNotUsed) {
  fs::permissions(runtime_dir_,
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                      fs::perms::others_read | fs::perms::others_exec,
                  fs::perm_options::replace);
  const std::string identifier = identifier_ + "-" + std::to_string(::getpid());
  // The process id in the identifier keeps this shared /tmp path apart from other runs. With
  // process id 4242 and user id 1000 it ends in "-4242-1000".
  const fs::path fallback = fs::path("/tmp") / (identifier + "-" + std::to_string(::getuid()));
  {
    InstanceGuard running = claim_running(identifier);
    EXPECT_FALSE(fs::exists(runtime_dir_ / (identifier + ".sock")));
    EXPECT_TRUE(fs::exists(fallback / (identifier + ".sock")));
  }
  // The fixture removes only runtime_dir_, so the fallback is deleted here, once the guard is
  // gone.
  fs::remove_all(fallback);
}

}  // namespace
}  // namespace morvex::shell
