// A page's messages as the shell receives them: shell operations checked against the window's
// permissions, the program's commands passed on, events back to the page.
#include "shell/detail/page_bridge.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/detail/shell_operations.h"
#include "shell/permissions.h"
#include "shell/window_handle.h"
#include "tests/shell/app_fixture.h"
#include "tests/shell/fake_window.h"

namespace morvex::shell::detail {
namespace {

using test::Answer;
using test::FakeWindow;
using test::PendingAnswer;

// Feeds bridge messages to `handle_page_message` and checks the answer, the native steps recorded
// by fake windows, and the commands that reached the program's handler. Names starting with
// `shell|` are shell operations, checked against the permission set of the app that is passed in;
// other names go to the handler without that check. Answers arrive as JSON text, so an expected
// failure is a quoted string. Event deliveries are queued on a hand-driven main thread, and a test
// must run the queue before it looks at them.
ShellConfig config_granting(std::vector<std::string> windows, std::vector<std::string> operations) {
  ShellConfig config;
  config.permissions = PermissionSet({PermissionGrant{std::move(windows), std::move(operations)}});
  return config;
}

// Two windows, `main` and `other`, share one app that grants both of them every operation the
// shell lists. A refusal in this fixture therefore means the operation is not in that list at all.
class PageBridge : public ::testing::Test {
 protected:
  PageBridge() {
    std::vector<std::string> all = shell_operation_names();
    app_.emplace(test::headless_app(
        {},
        [this](CommandCall& call) {
          // Returning false leaves the call unserved, which the bridge turns into the "not found"
          // failure. Nothing is recorded in that case.
          if (call.name() != "preview_package") return false;
          // The name and arguments are read before `resolve`, which consumes the call.
          commands_.push_back(call.name() + " " + to_text(call.args()));
          std::move(call).resolve("served");
          return true;
        },
        config_granting({"main", "other"}, std::move(all))));
    // Set before the windows open, so that whatever is posted from then on waits in the test's
    // queue.
    runtime_of(*app_).set_main_thread_poster(main_thread_.poster());
    main_ = windows_.open(*app_, "main");
    other_ = windows_.open(*app_, "other");
  }

  Answer send(const std::shared_ptr<FakeWindow>& window, const Json& message) {
    return send_text(window, to_text(message));
  }

  // Blocks this thread until the answer comes or the wait limit passes. Queued main-thread tasks
  // do not run meanwhile, so an operation that answered only from such a task would yield `<no
  // answer>`.
  Answer send_text(const std::shared_ptr<FakeWindow>& window, std::string_view text) {
    PendingAnswer answer;
    handle_page_message(*app_, window, text, answer.responder());
    return answer.get();
  }

  // Members are destroyed in reverse order: the windows are finished off while the app still
  // exists, and the app goes before `commands_` and the queue, which its handler and poster refer
  // to.
  test::ManualMainThread main_thread_;
  std::vector<std::string> commands_;
  std::optional<AppHandle> app_;
  test::OpenWindows windows_;
  std::shared_ptr<FakeWindow> main_;
  std::shared_ptr<FakeWindow> other_;
};

TEST_F(PageBridge, GrantedWindowOperationsRunOnTheCallersWindow) {
  EXPECT_EQ(send(main_, {{"cmd", "shell|window.minimize"}}).json, "null");
  EXPECT_EQ(send(main_, {{"cmd", "shell|window.toggle_maximize"}, {"args", {}}}).json, "null");
  EXPECT_EQ(send(main_, {{"cmd", "shell|window.is_maximized"}}).json, "true");
  // Toggles through the same window method as the public operation, so the recorded list holds
  // `toggle_maximize` twice.
  EXPECT_EQ(send(main_, {{"cmd", "shell|window.internal_toggle_maximize"}}).json, "null");
  EXPECT_EQ(
      send(main_, {{"cmd", "shell|window.set_fullscreen"}, {"args", {{"fullscreen", true}}}}).json,
      "null");
  EXPECT_EQ(send(main_, {{"cmd", "shell|window.is_fullscreen"}}).json, "true");
  EXPECT_EQ(send(main_, {{"cmd", "shell|window.close"}}).json, "null");
  // The window's own error becomes a failed answer with its text as a JSON string, yet the call
  // was made and is recorded.
  const Answer drag = send(main_, {{"cmd", "shell|window.start_dragging"}});
  EXPECT_FALSE(drag.ok);
  EXPECT_EQ(drag.json, R"("no mouse button is held down in the window")");

  EXPECT_EQ(main_->calls,
            (std::vector<std::string>{"minimize", "toggle_maximize", "toggle_maximize",
                                      "fullscreen on", "close", "start_dragging"}));
  EXPECT_TRUE(other_->calls.empty());
}

TEST_F(PageBridge, OperationsOutsideTheSetAreRefused) {
  // `set_focus` exists as a window method but is not offered to pages. `window.Minimize` shows
  // that case matters, and the empty name leaves just the prefix.
  for (const std::string operation :
       {"window.hide", "window.show", "window.set_size", "window.set_focus", "window.destroy",
        "path.resolve", "webview.print", "window.Minimize", ""}) {
    SCOPED_TRACE(operation);
    const Answer answer = send(main_, {{"cmd", "shell|" + operation}});
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.json,
              to_text(Json("shell operation `" + operation + "` is not allowed in window `main`")));
  }
  EXPECT_TRUE(main_->calls.empty());
  // A refused shell operation must not fall through to the program's handler either.
  EXPECT_TRUE(commands_.empty());
}

TEST_F(PageBridge, GrantsAreForTheNamedWindowOnly) {
  // The windows were opened in the fixture's app, but the grants that count are those of the app
  // handed to `handle_page_message`. One call has the right operation in the wrong window, the
  // other the right window with an operation not granted.
  AppHandle narrow =
      test::headless_app({}, nullptr, config_granting({"main"}, {"window.minimize"}));
  PendingAnswer on_other;
  handle_page_message(narrow, other_, R"({"cmd":"shell|window.minimize"})", on_other.responder());
  EXPECT_EQ(on_other.get().json,
            R"("shell operation `window.minimize` is not allowed in window `other`")");
  PendingAnswer not_granted;
  handle_page_message(narrow, main_, R"({"cmd":"shell|window.close"})", not_granted.responder());
  EXPECT_EQ(not_granted.get().json,
            R"("shell operation `window.close` is not allowed in window `main`")");
  EXPECT_TRUE(other_->calls.empty());
  EXPECT_TRUE(main_->calls.empty());
}

TEST_F(PageBridge, ProgramCommandsAreNotSubjectToTheSet) {
  AppHandle none_granted = test::headless_app(
      {},
      [](CommandCall& call) {
        // `std::move` is only a cast here; the arguments are read before `resolve` runs.
        std::move(call).resolve(call.args());
        return true;
      },
      config_granting({"main"}, {}));
  PendingAnswer answer;
  handle_page_message(none_granted, main_,
                      R"({"cmd":"install_package","args":{"division":"robotics"}})",
                      answer.responder());
  const Answer got = answer.get();
  EXPECT_TRUE(got.ok);
  EXPECT_EQ(got.json, R"({"division":"robotics"})");
}

TEST_F(PageBridge, UnservedCommandsGetTheNotFoundFailure) {
  const Answer answer = send(main_, {{"cmd", "install_everything"}, {"args", {{"x", 1}}}});
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.json, R"("command install_everything not found")");
  EXPECT_EQ(send(main_, {{"cmd", "preview_package"}, {"args", {{"division", "robotics"}}}}).json,
            R"("served")");
  EXPECT_EQ(commands_, (std::vector<std::string>{R"(preview_package {"division":"robotics"})"}));
}

TEST_F(PageBridge, MalformedMessagesAndArgumentsAreRejectedWithAText) {
  struct Case {
    std::string message;
    std::string failure;
  };
  // The cases fail at successive stages: parsing, command name, size, argument type, missing
  // argument, event name. The oversized message is all spaces and not JSON either, so its expected
  // text shows that size is checked before parsing. The last event name decodes to text with
  // quotes, brackets, semicolons and spaces, none of which a name may contain.
  const std::vector<Case> cases = {
      {"not json", R"("the bridge message is not a JSON object")"},
      {"[1,2]", R"("the bridge message is not a JSON object")"},
      {R"({"args":{}})", R"("the bridge message names no command")"},
      {std::string(kMaxPageMessageBytes + 1, ' '), R"("the bridge message is too large")"},
      {R"({"cmd":"shell|window.set_fullscreen","args":{"fullscreen":"yes"}})",
       R"("invalid args `fullscreen` for shell operation `window.set_fullscreen`: expected a boolean")"},
      {R"({"cmd":"shell|event.listen","args":{}})",
       R"("invalid args `event` for shell operation `event.listen`: missing field")"},
      {R"({"cmd":"shell|event.emit","args":{"event":"a\"); alert(1); (\""}})",
       R"("invalid args `event` for shell operation `event.emit`: names use only letters, digits and the characters - / : _")"},
  };
  for (const auto& c : cases) {
    // Only the start of the message goes into the trace, since one of them exceeds the size limit.
    SCOPED_TRACE(c.message.substr(0, 80));
    const Answer answer = send_text(main_, c.message);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.json, c.failure);
  }
  EXPECT_TRUE(main_->calls.empty());
}

TEST_F(PageBridge, AMessageNestedTooDeeplyIsRejectedAndTheBridgeGoesOn) {
  const auto nested = [](std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
  };
  // The message's object and its args are two levels; the division adds the rest.
  const auto with_division = [](const std::string& division) {
    // Opens two objects around the division, so a division nested 62 deep gives 64 levels, the
    // most that is accepted.
    return R"({"cmd":"preview_package","args":{"division":)" + division + "}}";
  };
  // One array holding 100 empty ones: over a hundred brackets, but only four levels once inside
  // the message. A check that counted brackets without subtracting the closed ones would refuse
  // it.
  std::string shallow_many = "[";
  for (int i = 0; i < 100; ++i)
    shallow_many += i == 0 ? "[]" : ",[]";
  shallow_many += "]";
  // The bare 100,000 brackets are no object, yet the depth failure is the one expected. In the
  // escaped backslash case the string ends at the quote after `\\`, so the depth is 2 + 1 + 63 =
  // 66; taking that quote as escaped would hide the nesting inside a string.
  const struct {
    std::string message;
    bool too_deep;
  } cases[] = {
      {nested(100'000), true},
      {with_division(nested(100'000)), true},
      {with_division(nested(62)), false},  // 64 levels in all
      {with_division(nested(63)), true},   // 65
      // Brackets inside a string are text, not nesting, after an escaped quote too.
      {with_division('"' + std::string(100'000, '[') + '"'), false},
      {with_division(R"("\"[[[[)" + std::string(100, '[') + '"'), false},
      // An escaped backslash ends no string: the nesting after the string counts.
      {with_division(R"(["a\\",)" + nested(63) + "]"), true},
      {with_division(shallow_many), false},  // more than 64 brackets, never deep
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message.substr(0, 80));
    const Answer answer = send_text(main_, c.message);
    if (c.too_deep) {
      EXPECT_FALSE(answer.ok);
      EXPECT_EQ(answer.json, R"("the bridge message is nested too deeply")");
    } else {
      EXPECT_EQ(answer.json, R"("served")");
    }
  }
  // The bridge goes on.
  EXPECT_EQ(send(main_, {{"cmd", "preview_package"}, {"args", {{"division", "robotics"}}}}).json,
            R"("served")");
  // Four of the cases above are accepted, and the ordinary call after them makes five. The
  // rejected ones never reached the handler.
  EXPECT_EQ(commands_.size(), 5U);
}

TEST_F(PageBridge, EventsReachTheWindowsThatListen) {
  // The answer carries the listener's id, needed further down to unlisten.
  const Answer listened =
      send(main_, {{"cmd", "shell|event.listen"}, {"args", {{"event", "ping"}}}});
  ASSERT_TRUE(listened.ok);
  std::vector<std::string> host_heard;
  app_->listen("ping", [&](const Event& event) { host_heard.push_back(to_text(event.payload)); });

  // The sender does not listen itself: it gets its `null` answer, while the event goes to the
  // listening page and to the host's listener.
  EXPECT_EQ(send(other_, {{"cmd", "shell|event.emit"},
                          {"args", {{"event", "ping"}, {"payload", {{"n", 1}}}}}})
                .json,
            "null");
  app_->emit("ping", Json{{"n", 2}});
  // Tasks posted by both emits run here, in the order they were queued, so the checks have to
  // follow.
  main_thread_.run_pending();
  EXPECT_EQ(main_->delivered, (std::vector<std::string>{R"(ping {"n":1})", R"(ping {"n":2})"}));
  EXPECT_TRUE(other_->delivered.empty());
  EXPECT_EQ(host_heard, (std::vector<std::string>{R"({"n":1})", R"({"n":2})"}));

  // emit_to reaches only the target window's page.
  send(other_, {{"cmd", "shell|event.listen"}, {"args", {{"event", "ping"}}}});
  // `main` still listens to `ping` at this point, so its unchanged count shows that the target
  // decides, not the subscription alone.
  send(main_, {{"cmd", "shell|event.emit_to"},
               {"args", {{"target", "other"}, {"event", "ping"}, {"payload", 3}}}});
  main_thread_.run_pending();
  EXPECT_EQ(other_->delivered, (std::vector<std::string>{"ping 3"}));
  EXPECT_EQ(main_->delivered.size(), 2U);

  // The id is parsed back from the answer's text, so it is sent in the same JSON form in which it
  // was received.
  send(main_, {{"cmd", "shell|event.unlisten"},
               {"args", {{"event", "ping"}, {"id", Json::parse(listened.json)}}}});
  app_->emit("ping", 4);
  main_thread_.run_pending();
  EXPECT_EQ(main_->delivered.size(), 2U);
  // `other` still listens and receives the 4, which proves that the event went out and that `main`
  // missed it because it had unlistened.
  EXPECT_EQ(other_->delivered.back(), "ping 4");
}

}  // namespace
}  // namespace morvex::shell::detail
