// The single-instance guard with real sockets and locks in a private runtime directory.
#include "shell/detail/single_instance.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <optional>
#include <thread>
#include <vector>

namespace morvex::shell::detail {
namespace {

namespace fs = std::filesystem;

// Claims an identifier several times within one process, as separate starts of the program would,
// and checks which claim runs and which one hands over. claim_instance gives either an
// InstanceGuard, which holds the identifier until it is destroyed, or HandedOver when another
// guard has it. A guard takes hand-overs only after listen, and its callback gets the arguments
// and directory of the later start. The fixture points XDG_RUNTIME_DIR at a directory of its own,
// named after the process id, where the tests look for the guard's socket.
class SingleInstance : public ::testing::Test {
 protected:
  SingleInstance() {
    runtime_dir_ = fs::temp_directory_path() / ("morvex-si-test-" + std::to_string(::getpid()));
    fs::create_directories(runtime_dir_);
    // Sets the mode outright, whatever the umask left, because the guard passes over a runtime
    // directory that others can read.
    fs::permissions(runtime_dir_, fs::perms::owner_all, fs::perm_options::replace);
    ::setenv("XDG_RUNTIME_DIR", runtime_dir_.c_str(), 1);
  }
  ~SingleInstance() override { fs::remove_all(runtime_dir_); }

  fs::path runtime_dir_;
  const std::string identifier_ = "com.morvex.installer-test";
};

// For use where the identifier is free. If another guard holds it, the claim is a HandedOver and
// the std::get below throws.
InstanceGuard claim_running(std::string_view identifier) {
  auto claim = claim_instance(identifier, {});
  EXPECT_TRUE(claim) << claim.error();
  EXPECT_TRUE(std::holds_alternative<InstanceGuard>(*claim));
  return std::move(std::get<InstanceGuard>(*claim));
}

TEST_F(SingleInstance, ALaterStartHandsItsArgumentsAndDirectoryToTheRunningOne) {
  InstanceGuard running = claim_running(identifier_);
  std::promise<SecondStart> received;
  // The promise can be set only once, so this listener is good for a single hand-over.
  running.listen([&](SecondStart start) { received.set_value(std::move(start)); });

  // The space and the letters outside ASCII show that arguments arrive as they were, neither split
  // nor re-encoded.
  const SecondStart second{{"/opt/morvex-installer", "--flag", "with space", "ünï"}, "/home/user"};
  const auto claim = claim_instance(identifier_, second);
  ASSERT_TRUE(claim) << claim.error();
  EXPECT_TRUE(std::holds_alternative<HandedOver>(*claim));

  auto future = received.get_future();
  // The claim can return before the callback has run, so its success alone does not mean that the
  // arguments are here.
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
    // Binding creates the file, and closing the descriptor does not remove it. A further bind to
    // the same path would fail with "address in use" unless the file is removed first.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
  }
  ASSERT_TRUE(fs::exists(socket_path));

  InstanceGuard running = claim_running(identifier_);
  std::promise<void> received;
  running.listen([&](SecondStart) { received.set_value(); });
  // Shows that the replaced socket really takes connections, not just that the claim got past the
  // old file.
  const auto claim = claim_instance(identifier_, {});
  ASSERT_TRUE(claim) << claim.error();
  EXPECT_TRUE(std::holds_alternative<HandedOver>(*claim));
  EXPECT_EQ(received.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
}

TEST_F(SingleInstance, WhenTheRunningInstanceEndsTheNextStartRuns) {
  { InstanceGuard first = claim_running(identifier_); }
  // Succeeds only because the first guard gave up the identifier at the end of its scope.
  InstanceGuard second = claim_running(identifier_);
  // Only the socket is user-private; its directory decides nothing.
  struct stat info {};
  ASSERT_EQ(::stat((runtime_dir_ / (identifier_ + ".sock")).c_str(), &info), 0);
  // The mask keeps the bits of group and others: mode 0600 leaves 0, while 0755 would leave 055.
  EXPECT_EQ(info.st_mode & 077, 0U);
}

TEST_F(SingleInstance, ARuntimeDirectoryOpenToOthersIsNotUsed) {
  // Mode 0755: others can look into the directory but not write to it, and that is already enough
  // for the guard to avoid it.
  fs::permissions(runtime_dir_,
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                      fs::perms::others_read | fs::perms::others_exec,
                  fs::perm_options::replace);
  // The fallback lies directly under /tmp, outside the fixture's own directory, so the process id
  // goes into the name to keep parallel runs apart.
  const std::string identifier = identifier_ + "-" + std::to_string(::getpid());
  const fs::path fallback = fs::path("/tmp") / (identifier + "-" + std::to_string(::getuid()));
  {
    InstanceGuard running = claim_running(identifier);
    EXPECT_FALSE(fs::exists(runtime_dir_ / (identifier + ".sock")));
    EXPECT_TRUE(fs::exists(fallback / (identifier + ".sock")));
  }
  // The fixture removes only its runtime directory. This waits until the guard's scope has ended,
  // so that its socket is no longer in use.
  fs::remove_all(fallback);
}

std::string deeply_nested(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

// What the running instance answers a raw hand-over text.
std::string raw_hand_over(const fs::path& socket_path, const std::string& text) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, socket_path.c_str());
  // Stays empty if the connection fails, which matches neither "ok" nor "refused".
  std::string reply;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    std::size_t sent = 0;
    while (sent < text.size()) {
      // A send may take only part of a long text, so the loop goes on from what was sent.
      // MSG_NOSIGNAL turns a connection closed by the other side into an error return, where
      // SIGPIPE would end the whole test process.
      const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    ::shutdown(fd, SHUT_WR);
    char buffer[64];
    // Reads until the other side closes. Only the sending half was shut down above, which marks
    // the end of the text and still lets the reply in.
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
      reply.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return reply;
}

TEST_F(SingleInstance, AHandOverNestedTooDeeplyIsRefusedAndTheGuardGoesOn) {
  InstanceGuard running = claim_running(identifier_);
  // Atomic because the test reads it while the guard may be running the callback on another
  // thread.
  std::atomic<int> received{0};
  running.listen([&](SecondStart) { ++received; });
  const fs::path socket_path = runtime_dir_ / (identifier_ + ".sock");

  // The first text has the args and cwd of a real hand-over and is wrong only in what args holds,
  // the second is nesting alone, and the third does not parse.
  const std::string refused[] = {
      R"({"args":)" + deeply_nested(100'000) + R"(,"cwd":"/"})",
      deeply_nested(100'000),
      "not json",
  };
  for (const auto& text : refused) {
    SCOPED_TRACE(text.substr(0, 40));
    EXPECT_EQ(raw_hand_over(socket_path, text), "refused");
  }
  EXPECT_EQ(received, 0);

  // Brackets inside strings are text, not nesting.
  EXPECT_EQ(
      raw_hand_over(socket_path, R"({"args":[")" + std::string(100'000, '[') + R"("],"cwd":"/"})"),
      "ok");
  // An ordinary hand-over after the refused ones, to show that the guard still listens.
  const auto claim = claim_instance(identifier_, {{"a"}, "/"});
  ASSERT_TRUE(claim) << claim.error();
  EXPECT_TRUE(std::holds_alternative<HandedOver>(*claim));
  // The callback runs just after the answer.
  for (int i = 0; i < 100 && received < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // One from the text with brackets in a string and one from the claim. The loop above gives the
  // callbacks up to 100 times 50 ms, which is five seconds.
  EXPECT_EQ(received, 2);
}

// A running instance holds the lock from its first moment but takes hand-overs only once its
// window is up; a later start meanwhile is never a failure.
TEST_F(SingleInstance, ALaterStartWaitsForAStartingInstanceAndEndsQuietlyIfItStaysSilent) {
  InstanceGuard running = claim_running(identifier_);
  std::promise<SecondStart> received;
  // Longer than the running instance gives a hand-over to arrive.
  std::thread late_listen([&] {
    std::this_thread::sleep_for(std::chrono::seconds(3));
    running.listen([&](SecondStart start) { received.set_value(std::move(start)); });
  });
  // Blocks this thread until the guard listens, which is why listen has to be called from another
  // one.
  const auto handed = claim_instance(identifier_, {{"late"}, "/"});
  // Joined before the first ASSERT, which returns from the test when it fails: destroying a thread
  // that is still joinable ends the process.
  late_listen.join();
  ASSERT_TRUE(handed) << handed.error();
  EXPECT_TRUE(std::holds_alternative<HandedOver>(*handed));
  auto future = received.get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(future.get().args, std::vector<std::string>{"late"});

  // A separate identifier, because the guard for the first one is listening by now.
  const std::string silent_identifier = identifier_ + "-silent";
  InstanceGuard silent = claim_running(silent_identifier);
  // The guard never listens, so the wait runs out after 500 ms. The outcome is HandedOver all the
  // same, although nobody received the arguments.
  const auto quiet = claim_instance(silent_identifier, {}, std::chrono::milliseconds(500));
  ASSERT_TRUE(quiet) << quiet.error();
  EXPECT_TRUE(std::holds_alternative<HandedOver>(*quiet));
}

TEST_F(SingleInstance, AStartTakesOverWhenTheInstanceItWaitsForEnds) {
  // Optional so that the other thread can destroy the guard while the claim below is waiting.
  std::optional<InstanceGuard> running = claim_running(identifier_);
  std::thread ending([&] {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    running.reset();
  });
  // Starts while the identifier is held and nobody listens. When the guard goes after a second,
  // the waiting claim gets the identifier itself instead of reporting a hand-over.
  const auto claim = claim_instance(identifier_, {});
  ending.join();
  ASSERT_TRUE(claim) << claim.error();
  EXPECT_TRUE(std::holds_alternative<InstanceGuard>(*claim));
}

}  // namespace
}  // namespace morvex::shell::detail
