// The command layer against a real app runtime without windows: decoding, the Busy guard, the
// install lock shared with other processes, the blocking job and its answer, and the JSON the
// page receives.
#include "host/window/commands.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <mutex>
#include <semaphore>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/install/install_lock.h"
#include "host/busy.h"
#include "host/window/progress_events.h"
#include "shell/command_call.h"
#include "shell/detail/page_bridge.h"
#include "tests/shell/app_fixture.h"
#include "tests/shell/fake_window.h"
#include "tests/support/lock_holder_process.h"

namespace morvex::host {
namespace {

using test::Answer;
using test::PendingAnswer;

// Sends page messages through the shell's bridge to the real command handler, with the release
// work behind it replaced by stubs. The Commands fixture counts the stub calls, lets a test swap
// in its own install job and shares its Busy object with the app, so a test can look at the guard
// while a job runs. Answers may arrive on another thread, so tests wait with a PendingAnswer, a
// future or eventually before they look. Where the order of release and answer matters, the state
// is recorded inside the responder itself.
const core::Package kRobotics{"robotics", "linux-x64", "2.3.0-rc.1", 123456789,
                              "0f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f0"};

class Commands : public ::testing::Test {
 protected:
  Commands() {
    shell::StateRegistry states;
    // The app and the fixture share this one object, so busy_ shows what the commands do to it.
    states.manage(busy_);
    ReleaseWork work{
        .preview = [this](std::string_view division) -> std::expected<core::Package, std::string> {
          // Counted before the division is checked, so refused previews count as well.
          ++preview_calls_;
          if (division != "robotics") return std::unexpected("Unknown application");
          return kRobotics;
        },
        .install = [this](core::ProgressSink& events, std::string_view division,
                          std::string_view sha256) -> std::expected<void, std::string> {
          ++install_calls_;
          // Held for the whole job, not just while the function is looked up. on_install therefore
          // waits until a running job is over, and a job must not call it itself.
          std::lock_guard lock(mutex_);
          return install_(events, division, sha256);
        },
    };
    app_.emplace(test::headless_app(std::move(states), command_handler(std::move(work))));
    window_ = windows_.open(*app_, "main");
  }

  // Starts a call as the page does: a message from its window to the shell's bridge.
  void start(const std::string& name, shell::Json args, shell::Responder responder) {
    const shell::Json message{{"cmd", name}, {"args", std::move(args)}};
    shell::detail::handle_page_message(*app_, window_, shell::to_text(message),
                                       std::move(responder));
  }

  // Waits for the answer, so it suits calls that finish by themselves. A test whose job waits for
  // a signal uses start instead.
  Answer call(const std::string& name, shell::Json args) {
    PendingAnswer answer;
    start(name, std::move(args), answer.responder());
    return answer.get();
  }

  // Sets the job for the installs that follow. Whatever it captures by reference must live until
  // the job has ended.
  void on_install(std::function<std::expected<void, std::string>(
                      core::ProgressSink&, std::string_view, std::string_view)>
                      install) {
    std::lock_guard lock(mutex_);
    install_ = std::move(install);
  }

  std::shared_ptr<Busy> busy_ = std::make_shared<Busy>();
  std::atomic<int> preview_calls_ = 0;
  std::atomic<int> install_calls_ = 0;
  std::mutex mutex_;
  std::function<std::expected<void, std::string>(core::ProgressSink&, std::string_view,
                                                 std::string_view)>
      install_ = [](core::ProgressSink&, std::string_view, std::string_view) {
        return std::expected<void, std::string>{};
      };
  std::optional<shell::AppHandle> app_;
  test::OpenWindows windows_;
  std::shared_ptr<test::FakeWindow> window_;
};

// The JSON string the page should receive for a text, quoted and escaped by the shell's own
// writer.
std::string json_string(std::string_view text) {
  return shell::to_text(shell::Json(text));
}

// Whether this process could take the install lock now; a held one is let go again at once.
bool lock_is_free() {
  auto lock = core::InstallLock::try_take();
  return lock && lock->has_value();
}

TEST_F(Commands, ArgumentFailuresNameMemberAndCommandAndStartNoWork) {
  struct Case {
    std::string command;
    shell::Json args;
    std::string failure;
  };
  // Covers a missing member, a wrong type, a name in the wrong case and arguments that are no
  // object. The full texts are compared, so a change of wording shows up here.
  const std::vector<Case> cases = {
      {"preview_package", shell::Json::object(),
       "invalid args `division` for command `preview_package`: missing field"},
      {"preview_package",
       {{"division", 7}},
       "invalid args `division` for command `preview_package`: invalid type: number, expected "
       "a string"},
      {"preview_package",
       {{"Division", "robotics"}},
       "invalid args `division` for command `preview_package`: missing field"},
      {"preview_package", shell::Json::array({"robotics"}),
       "invalid args `division` for command `preview_package`: invalid type: the arguments are "
       "array, expected an object"},
      {"install_package",
       {{"division", "fabrication"}},
       "invalid args `sha256` for command `install_package`: missing field"},
      // Members are decoded in order: division is reported even when sha256 is wrong as well.
      {"install_package",
       {{"sha256", 5}},
       "invalid args `division` for command `install_package`: missing field"},
      {"install_package",
       {{"division", nullptr}, {"sha256", "ab"}},
       "invalid args `division` for command `install_package`: invalid type: null, expected a "
       "string"},
      {"install_package",
       {{"division", "robotics"}, {"sha256", false}},
       "invalid args `sha256` for command `install_package`: invalid type: boolean, expected a "
       "string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    const Answer answer = call(c.command, c.args);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.json, json_string(c.failure));
    // A Busy left set by a refused call would block every install after it.
    EXPECT_FALSE(busy_->is_set());
  }
  EXPECT_EQ(preview_calls_, 0);
  EXPECT_EQ(install_calls_, 0);

  // A failed decoding did not take Busy: the next valid install goes ahead.
  const Answer next = call("install_package", {{"division", "robotics"}, {"sha256", "ab"}});
  EXPECT_TRUE(next.ok);
  EXPECT_EQ(install_calls_, 1);
}

// Names must match exactly: a capital letter, a trailing space or a shortened name is another
// command.
TEST_F(Commands, OtherNamesAreLeftToTheShell) {
  for (const std::string name : {"Preview_package", "preview_package ", "install", ""}) {
    const Answer answer = call(name, shell::Json::object());
    EXPECT_FALSE(answer.ok) << name;
    // For the empty name only the failure itself is checked, not its text.
    if (!name.empty()) {
      EXPECT_EQ(answer.json, json_string(shell::command_not_found_text(name)));
    }
  }
  EXPECT_EQ(preview_calls_, 0);
}

TEST_F(Commands, PreviewResolvesWithThePackageMembersInOrder) {
  // The extra member must be ignored, not refused.
  const Answer answer = call("preview_package", {{"division", "robotics"}, {"extra", 1}});
  ASSERT_TRUE(answer.ok);
  // Compares the raw text, not parsed JSON, because only that pins the order of the members.
  EXPECT_EQ(
      answer.json,
      R"({"division":"robotics","target":"linux-x64","version":"2.3.0-rc.1",)"
      R"("bytes":123456789,"sha256":"0f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f0"})");
}

TEST_F(Commands, PreviewFailureTextReachesThePageUnchanged) {
  // The stub knows only the lower-case name, so this takes its failure branch. The text gains JSON
  // quotes and nothing else.
  const Answer answer = call("preview_package", {{"division", "Robotics"}});
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.json, R"("Unknown application")");
}

// A page may start the next install as soon as it has an answer, so Busy and the install lock must
// both be free by then, whether the job succeeded, failed or threw.
TEST_F(Commands, InstallOutcomesClearBusyBeforeTheAnswer) {
  struct Case {
    std::string name;
    std::function<std::expected<void, std::string>()> job;
    Answer expected;
  };
  const std::vector<Case> cases = {
      {"success", [] { return std::expected<void, std::string>{}; }, {true, "null"}},
      {"failure",
       [] {
         return std::expected<void, std::string>(
             std::unexpected("Setup exited with exit status: 3. Close the app and retry."));
       },
       {false, R"("Setup exited with exit status: 3. Close the app and retry.")"}},
      {"abnormal end",
       []() -> std::expected<void, std::string> { throw std::runtime_error("disk on fire"); },
       {false, R"("The job ended abnormally: disk on fire")"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The job refers to the loop's current case. That works because each round waits for its
    // answer before the next begins.
    on_install([&](core::ProgressSink&, std::string_view, std::string_view) {
      // Both guards must be held while the job runs. lock_is_free also shows that a second attempt
      // within the same process is refused.
      EXPECT_TRUE(busy_->is_set());
      EXPECT_FALSE(lock_is_free());
      return c.job();
    });
    // What the responder saw at the moment of the answer. Looking only after the wait could miss
    // an answer sent too early, because Busy might have been cleared in the meantime.
    struct Seen {
      Answer answer;
      bool busy;
      bool lock_free;
    };
    std::promise<Seen> seen;
    auto future = seen.get_future();
    start("install_package", {{"division", "robotics"}, {"sha256", "ab"}},
          shell::Responder([&](bool ok, std::string json) {
            seen.set_value({{ok, std::move(json)}, busy_->is_set(), lock_is_free()});
          }));
    ASSERT_EQ(future.wait_for(test::kWaitLimit), std::future_status::ready);
    const auto [answer, busy_at_answer, lock_free_at_answer] = future.get();
    EXPECT_EQ(answer.ok, c.expected.ok);
    EXPECT_EQ(answer.json, c.expected.json);
    EXPECT_FALSE(busy_at_answer);
    EXPECT_TRUE(lock_free_at_answer);
  }
  // One job for each case, so no outcome led to a second try.
  EXPECT_EQ(install_calls_, 3);
}

TEST_F(Commands, OfManyInstallsStartedTogetherExactlyOneProceeds) {
  // Starts at 0, so the one install that gets through waits in its job until the test releases it.
  // Otherwise it could finish early and let a second caller in.
  std::binary_semaphore release_install(0);
  on_install([&](core::ProgressSink&, std::string_view, std::string_view) {
    release_install.acquire();
    return std::expected<void, std::string>{};
  });

  constexpr int kCallers = 16;
  std::mutex mutex;
  std::vector<Answer> answers;
  // May be called from several threads at once, hence the lock around the list.
  const auto record = [&](bool ok, std::string json) {
    std::lock_guard lock(mutex);
    answers.push_back({ok, std::move(json)});
  };
  const auto answered = [&] {
    std::lock_guard lock(mutex);
    return answers.size();
  };

  // Lets the threads go together once all 16 have arrived, to bring their calls as close to each
  // other as possible.
  std::barrier go(kCallers);
  std::vector<std::thread> callers;
  for (int i = 0; i < kCallers; ++i) {
    // Takes i by value, since the loop changes it while the threads are running.
    callers.emplace_back([&, i] {
      // Another division does not matter: one install at a time, whatever it installs.
      const auto division = i % 2 == 0 ? "robotics" : "construction";
      go.arrive_and_wait();
      start("install_package", {{"division", division}, {"sha256", "ab"}},
            shell::Responder(record));
    });
  }
  for (auto& caller : callers)
    caller.join();

  // All but one are refused at once, while that one still runs and holds Busy.
  ASSERT_TRUE(test::eventually([&] { return answered() == kCallers - 1; }));
  // The refusals do not show that the winner's job has begun, so this is waited for separately.
  ASSERT_TRUE(test::eventually([&] { return install_calls_ == 1; }));
  EXPECT_TRUE(busy_->is_set());
  {
    // Held only in this block: the last answer needs the same lock to be recorded after the
    // release below.
    std::lock_guard lock(mutex);
    for (const auto& answer : answers) {
      EXPECT_FALSE(answer.ok);
      EXPECT_EQ(answer.json, json_string(kInstallRunningText));
    }
  }

  release_install.release();
  ASSERT_TRUE(test::eventually([&] { return answered() == kCallers; }));
  std::lock_guard lock(mutex);
  // The 15 refusals were already in the list, so the last entry belongs to the install that ran.
  EXPECT_TRUE(answers.back().ok);
  EXPECT_EQ(answers.back().json, "null");
  EXPECT_EQ(install_calls_, 1);
  // Needs no waiting, because Busy is cleared before the answer is sent.
  EXPECT_FALSE(busy_->is_set());
}

TEST_F(Commands, AnInstallWhileAnotherProcessInstallsIsRefusedAndStartsNothing) {
  auto other = std::make_unique<test::LockHolderProcess>(MORVEX_LOCK_HOLDER);
  // Waits until the other process reports that it has the lock. Without this the install below
  // could get there first.
  ASSERT_EQ(other->said(), "held");

  std::promise<std::pair<Answer, bool>> seen;
  auto future = seen.get_future();
  start("install_package", {{"division", "robotics"}, {"sha256", "ab"}},
        shell::Responder([&](bool ok, std::string json) {
          // Reads Busy at the moment of the refusal: a call that fails on the lock must give back
          // Busy before it answers.
          seen.set_value({{ok, std::move(json)}, busy_->is_set()});
        }));
  ASSERT_EQ(future.wait_for(test::kWaitLimit), std::future_status::ready);
  const auto [answer, busy_at_answer] = future.get();
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.json, json_string(kOtherInstallRunningText));
  EXPECT_FALSE(busy_at_answer);
  EXPECT_EQ(install_calls_, 0);
  // It never held the lock: the other process still does.
  EXPECT_EQ(test::LockHolderProcess(MORVEX_LOCK_HOLDER).said(), "busy");

  // The other process died without letting go: the next install goes ahead.
  other->kill();
  // Works only if the lock goes away with the process that held it, without any cleanup by that
  // process.
  EXPECT_TRUE(call("install_package", {{"division", "robotics"}, {"sha256", "ab"}}).ok);
  EXPECT_EQ(install_calls_, 1);
}

TEST_F(Commands, AnotherProcessCannotInstallWhileTheWindowInstalls) {
  std::binary_semaphore release_install(0);
  // Written in the job and read by the test only after the answer has arrived.
  std::string other_saw;
  on_install([&](core::ProgressSink&, std::string_view, std::string_view) {
    // Starts a real second process from inside the job, while this process holds the lock.
    other_saw = test::LockHolderProcess(MORVEX_LOCK_HOLDER).said();
    release_install.acquire();
    return std::expected<void, std::string>{};
  });
  PendingAnswer answer;
  start("install_package", {{"division", "robotics"}, {"sha256", "ab"}}, answer.responder());
  ASSERT_TRUE(test::eventually([&] { return install_calls_ == 1; }));
  // May come before the job reaches its acquire, as the call is counted first. The semaphore keeps
  // the release, so the job does not get stuck.
  release_install.release();
  EXPECT_TRUE(answer.get().ok);
  EXPECT_EQ(other_saw, "busy");
  // With the install answered the lock is free again, so a new process can take it.
  EXPECT_EQ(test::LockHolderProcess(MORVEX_LOCK_HOLDER).said(), "held");
}

TEST_F(Commands, AnInstallNobodyWaitsForStillClearsBusy) {
  std::binary_semaphore release_install(0);
  on_install([&](core::ProgressSink&, std::string_view, std::string_view) {
    release_install.acquire();
    return std::expected<void, std::string>{};
  });
  // The page went away: its answer goes nowhere.
  start("install_package", {{"division", "robotics"}, {"sha256", "ab"}},
        shell::Responder([](bool, std::string) {}));
  // There is no answer to wait for, so the counter shows that the job has been reached.
  ASSERT_TRUE(test::eventually([&] { return install_calls_ == 1; }));
  EXPECT_TRUE(busy_->is_set());
  // The install still counts as running although its page has gone, so another one is refused.
  EXPECT_EQ(call("install_package", {{"division", "robotics"}, {"sha256", "ab"}}).json,
            json_string(kInstallRunningText));

  release_install.release();
  // Polls, as nothing announces the end. It also keeps the local semaphore alive until the job is
  // done with it.
  EXPECT_TRUE(test::eventually([&] { return !busy_->is_set(); }));
}

TEST_F(Commands, ProgressEventsCarryAllFourMembersInOrder) {
  on_install([](core::ProgressSink& events, std::string_view division, std::string_view) {
    // A received count of 0 must still be written out, as the expected text below shows.
    events.emit(core::Progress{std::string(division), "downloading", 0, 1000});
    events.emit(core::Progress{std::string(division), "installing", 1000, 1000});
    return std::expected<void, std::string>{};
  });
  std::mutex mutex;
  std::vector<std::string> payloads;
  // Registered before the call, so the first event is not missed. The lock is there because the
  // listener may run on another thread.
  app_->listen(std::string(kInstallProgressEvent), [&](const shell::Event& event) {
    std::lock_guard lock(mutex);
    payloads.push_back(shell::to_text(event.payload));
  });

  EXPECT_TRUE(call("install_package", {{"division", "fabrication"}, {"sha256", "ab"}}).ok);
  std::lock_guard lock(mutex);
  // Checked right after the answer without waiting, so both events must have been delivered by
  // then, in the order they were emitted.
  EXPECT_EQ(payloads,
            (std::vector<std::string>{
                R"({"division":"fabrication","phase":"downloading","received":0,"total":1000})",
                R"({"division":"fabrication","phase":"installing","received":1000,"total":1000})",
            }));
}

}  // namespace
}  // namespace morvex::host
