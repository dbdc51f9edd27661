// The program's close guard on the shell's real window core: no close while an installation runs.
#include "host/window/window_guards.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "host/busy.h"
#include "shell/detail/runtime.h"
#include "tests/shell/app_fixture.h"
#include "tests/shell/fake_window.h"

namespace morvex::host {
namespace {

TEST(CloseGuardTest, TheCloseGuardKeepsTheWindowOpenWhileAnInstallationRuns) {
  const auto busy = std::make_shared<Busy>();
  shell::StateRegistry states;
  // The registry and the test share one Busy, so try_take and release below change the very state
  // that close_guard answers from.
  states.manage(busy);
  std::vector<std::string> window_events;
  const shell::AppHandle app(std::make_shared<shell::detail::AppRuntime>(
      shell::ShellConfig{}, std::move(states), nullptr,
      std::vector<shell::WindowEventHandler>{
          close_guard, [&](const shell::WindowHandle& window, shell::WindowEvent& event) {
            // Stands after close_guard in the handler list, so it shows whether a refused close
            // still reaches later handlers.
            if (event.kind() == shell::WindowEventKind::CloseRequested) {
              window_events.push_back(window.label() + " close-requested");
            }
          }}));
  test::OpenWindows windows;
  const auto window = windows.open(app, "main");

  ASSERT_TRUE(busy->try_take());
  EXPECT_FALSE(window->close_allowed());
  busy->release();
  EXPECT_TRUE(window->close_allowed());
  // Each close_allowed call raises one close request. Two entries, one from the refused and one
  // from the allowed call, prove that a refusal does not cut the handler chain short.
  EXPECT_EQ(window_events,
            (std::vector<std::string>{"main close-requested", "main close-requested"}));
}

}  // namespace
}  // namespace morvex::host
