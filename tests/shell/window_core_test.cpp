// The window core that both platform backends run: the page's session, the resized notification,
// the window-event handlers' close veto and the destroy sequence, driven as a backend drives it.
#include "shell/detail/window_core.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/detail/bridge_script.h"
#include "shell/permissions.h"
#include "tests/shell/app_fixture.h"
#include "tests/shell/fake_window.h"

namespace morvex::shell::detail {
namespace {

using test::FakeWindow;

constexpr std::string_view kPreview = R"({"cmd":"preview_package","args":{"division":"robotics"}})";
constexpr std::string_view kListenPing = R"({"cmd":"shell|event.listen","args":{"event":"ping"}})";

class WindowCoreTest : public ::testing::Test {
 protected:
  WindowCoreTest() {
    StateRegistry states;
    ShellConfig config;
    config.permissions = PermissionSet(
        {PermissionGrant{{"main"}, {"event.listen", "event.unlisten", "window.minimize"}}});
    app_.emplace(std::make_shared<AppRuntime>(
        std::move(config), std::move(states),
        [this](CommandCall& call) {
          // The test answers the calls itself, when it chooses.
          held_.emplace_back(std::move(call));
          return true;
        },
        std::vector<WindowEventHandler>{
            [this](const WindowHandle&, WindowEvent& event) {
              if (event.kind() == WindowEventKind::CloseRequested && keep_open_) {
                event.prevent_close();
              }
            },
            [this](const WindowHandle& window, WindowEvent& event) {
              window_events_.push_back(window.label() + " " + kind_name(event.kind()));
            }}));
    runtime_of(*app_).set_main_thread_poster(main_thread_.poster());
    window_ = windows_.open(*app_, "main");
  }

  static std::string kind_name(WindowEventKind kind) {
    switch (kind) {
      case WindowEventKind::CloseRequested:
        return "close-requested";
      case WindowEventKind::Resized:
        return "resized";
      case WindowEventKind::Destroyed:
        return "destroyed";
    }
    return "?";
  }

  bool keep_open_ = false;
  test::ManualMainThread main_thread_;
  std::vector<CommandCall> held_;
  std::vector<std::string> window_events_;
  std::optional<AppHandle> app_;
  test::OpenWindows windows_;
  std::shared_ptr<FakeWindow> window_;
};

TEST_F(WindowCoreTest, TheBridgeScriptCallsBridgeJsWithTheWindowsLabelAsJson) {
  EXPECT_EQ(window_->bridge_script(), std::string(kBridgeScript) + R"(("main");)");
  const auto odd = windows_.open(*app_, "a\"b</script>");
  EXPECT_TRUE(odd->bridge_script().ends_with(R"(("a\"b</script>");)"));
}

TEST_F(WindowCoreTest, OnlyTheAppsOwnPageReachesTheHost) {
  window_->page_sends(kPreview, /*from_app_origin=*/false);
  window_->page_sends(kListenPing, /*from_app_origin=*/false);
  main_thread_.run_pending();
  const std::string refused = R"({"ok":false,"error":"the host answers only the app's own page"})";
  EXPECT_EQ(window_->answers, (std::vector<std::string>{refused, refused}));
  EXPECT_TRUE(held_.empty());
  app_->emit("ping", 1);
  main_thread_.run_pending();
  EXPECT_TRUE(window_->delivered.empty());

  window_->page_sends(kPreview);
  ASSERT_EQ(held_.size(), 1U);
  std::move(held_.front()).resolve("served");
  main_thread_.run_pending();
  EXPECT_EQ(window_->answers.back(), R"({"ok":true,"value":"served"})");
}

TEST_F(WindowCoreTest, ANewDocumentGetsNoAnswerOrEventMeantForTheOldOne) {
  window_->page_sends(kListenPing);
  window_->page_sends(kPreview);
  main_thread_.run_pending();
  ASSERT_EQ(window_->answers.size(), 1U);  // the listen
  app_->emit("ping", 1);
  main_thread_.run_pending();
  EXPECT_EQ(window_->delivered, (std::vector<std::string>{"ping 1"}));

  window_->begin_document();
  // The old document's call ends after its page has gone; the answer is dropped, once.
  ASSERT_EQ(held_.size(), 1U);
  std::move(held_.front()).resolve("late");
  app_->emit("ping", 2);
  main_thread_.run_pending();
  EXPECT_EQ(window_->answers.size(), 1U);
  EXPECT_EQ(window_->delivered.size(), 1U);

  // The new document's own calls are answered.
  window_->page_sends(kPreview);
  std::move(held_.back()).reject("Unknown application");
  main_thread_.run_pending();
  EXPECT_EQ(window_->answers.back(), R"({"ok":false,"error":"Unknown application"})");
}

TEST_F(WindowCoreTest, AnswersFromOtherThreadsReachThePageOnTheMainThread) {
  window_->page_sends(kPreview);
  std::thread([call = std::move(held_.front())]() mutable { std::move(call).resolve(7); }).join();
  EXPECT_TRUE(window_->answers.empty());
  main_thread_.run_pending();
  EXPECT_EQ(window_->answers, (std::vector<std::string>{R"({"ok":true,"value":7})"}));
}

TEST_F(WindowCoreTest, ThePageHearsOfItsWindowOnlyWhenWhatItSeesChanged) {
  struct Step {
    Shown shown;
    bool heard;
  };
  const Step steps[] = {
      {{{640, 610}, false, false}, true},
      {{{640, 610}, false, false}, false},
      {{{700, 610}, false, false}, true},
      {{{700, 610}, true, false}, true},
      {{{700, 610}, true, false}, false},
      {{{700, 610}, false, true}, true},
      // Full screen alone, with size and maximized as they were.
      {{{700, 610}, false, false}, true},
      {{{700, 610}, false, true}, true},
  };
  window_->page_sends(R"({"cmd":"shell|event.listen","args":{"event":"shell:resized"}})");
  main_thread_.run_pending();
  std::size_t heard = 0;
  for (const auto& step : steps) {
    window_->report_shown(step.shown);
    main_thread_.run_pending();
    if (step.heard) ++heard;
    ASSERT_EQ(window_->delivered.size(), heard);
  }
  EXPECT_EQ(window_->delivered.front(), R"(shell:resized {"width":640,"height":610})");
  EXPECT_EQ(std::ranges::count(window_events_, "main resized"), static_cast<long>(heard));
}

TEST_F(WindowCoreTest, AHandlerThatPreventsTheCloseKeepsTheWindowOpen) {
  keep_open_ = true;
  EXPECT_FALSE(window_->close_allowed());
  keep_open_ = false;
  EXPECT_TRUE(window_->close_allowed());
  EXPECT_EQ(window_events_,
            (std::vector<std::string>{"main close-requested", "main close-requested"}));
}

TEST_F(WindowCoreTest, ADestroyedWindowLeavesTheAppAndTheLastOneEndsTheLoop) {
  const auto other = windows_.open(*app_, "other");
  window_->page_sends(kPreview);
  window_->page_sends(kListenPing);
  main_thread_.run_pending();

  EXPECT_FALSE(window_->finish_destroy());
  EXPECT_TRUE(window_->destroyed());
  EXPECT_EQ(runtime_of(*app_).find_window("main"), nullptr);
  EXPECT_EQ(window_events_.back(), "main destroyed");
  // Nothing reaches a destroyed window's page.
  std::move(held_.front()).resolve("late");
  app_->emit("ping", 1);
  main_thread_.run_pending();
  EXPECT_EQ(window_->answers.size(), 1U);
  EXPECT_TRUE(window_->delivered.empty());

  EXPECT_TRUE(other->finish_destroy());
  EXPECT_FALSE(runtime_of(*app_).has_windows());
}

}  // namespace
}  // namespace morvex::shell::detail
