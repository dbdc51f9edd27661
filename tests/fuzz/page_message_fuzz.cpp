// Fuzz target: what a page sends the shell, in the web-message envelope ("<call> <message>") and
// as the bridge message inside it, from the app's origin or another. Every operation is granted and
// every program command served, so that arguments reach the operations. Each message gets exactly
// one answer, and every text the page gets back is JSON.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "shell/detail/shell_operations.h"
#include "shell/detail/web_messages.h"
#include "shell/permissions.h"
#include "tests/fuzz/fuzz_promise.h"
#include "tests/shell/app_fixture.h"
#include "tests/shell/fake_window.h"

namespace morvex::shell::detail {
namespace {

using fuzz::require;

AppHandle granting_app() {
  ShellConfig config;
  config.permissions = PermissionSet({PermissionGrant{{"main", "other"}, shell_operation_names()}});
  return test::headless_app(
      {},
      [](CommandCall& call) {
        std::move(call).resolve(call.args());
        return true;
      },
      std::move(config));
}

void require_json(std::string_view text, std::string_view what) {
  require(!Json::parse(text, nullptr, false).is_discarded(), what);
}

void check_message(std::string_view text, bool from_app_origin) {
  const auto call = parse_call_message(text);
  const std::string_view message = call ? call->message : text;

  test::ManualMainThread main_thread;
  AppHandle app = granting_app();
  runtime_of(app).set_main_thread_poster(main_thread.poster());
  test::OpenWindows windows;
  const auto main = windows.open(app, "main");
  const auto other = windows.open(app, "other");
  main->page_sends(message, from_app_origin);
  main_thread.run_pending();

  require(main->answers.size() == 1, "a message gets exactly one answer");
  const Json answer = Json::parse(main->answers.front(), nullptr, false);
  require(answer.is_object() && answer.contains("ok") && answer["ok"].is_boolean(),
          "an answer says whether the call succeeded");
  for (const auto& window : {main, other}) {
    for (const std::string& delivered : window->delivered) {
      require_json(delivered.substr(delivered.find(' ') + 1), "an event's payload is JSON");
    }
  }
  if (call) {
    const Json reply =
        Json::parse(reply_message(call->call, main->answers.front()), nullptr, false);
    require(reply.is_object() && reply["reply"] == call->call, "a reply names its call");
  }
}

}  // namespace
}  // namespace morvex::shell::detail

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  morvex::shell::detail::check_message(text, (data[0] & 1) == 0);
  return 0;
}
