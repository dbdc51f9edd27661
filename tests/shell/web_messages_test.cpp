// The bridge's wire form over WebView2 web messages.
#include "shell/detail/web_messages.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace morvex::shell::detail {
namespace {

// Pins the text that crosses the bridge in both directions: a table of inputs goes through
// parse_call_message and is compared with the expected number and message, while the reply and
// event builders are compared with exact JSON strings.
struct ParseCase {
  std::string_view text;
  // Holds nullopt when the text must be refused; message is then not compared.
  std::optional<std::uint64_t> call;
  std::string_view message;
};

TEST(WebMessages, ACallMessageIsItsNumberASpaceAndTheBridgeMessage) {
  // Although 12345678901234567 would fit in 64 bits, it lies above 9007199254740991 and is
  // expected to be refused.
  const ParseCase cases[] = {
      {R"(1 {"cmd":"preview_package"})", 1, R"({"cmd":"preview_package"})"},
      {"42 ", 42, ""},
      {"7 with  spaces kept ", 7, "with  spaces kept "},
      // The largest number a page counts exactly.
      {"9007199254740991 m", 9007199254740991ULL, "m"},
      {"", std::nullopt, ""},
      {"1", std::nullopt, ""},
      {" 1 m", std::nullopt, ""},
      {"-1 m", std::nullopt, ""},
      {"+1 m", std::nullopt, ""},
      {"1x m", std::nullopt, ""},
      {"0x1 m", std::nullopt, ""},
      {R"({"cmd":"x"})", std::nullopt, ""},
      {"12345678901234567 m", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    const auto parsed = parse_call_message(c.text);
    // Ends the test on a mismatch, because the lines below dereference both optionals.
    ASSERT_EQ(parsed.has_value(), c.call.has_value());
    if (!parsed) continue;
    EXPECT_EQ(parsed->call, *c.call);
    EXPECT_EQ(parsed->message, c.message);
  }
}

TEST(WebMessages, RepliesAndEventsAreJsonThePageTellsApart) {
  EXPECT_EQ(reply_message(3, R"({"ok":false,"error":"Unknown application"})"),
            R"({"reply":3,"answer":{"ok":false,"error":"Unknown application"}})");
  EXPECT_EQ(event_message("install-progress", R"({"division":"robotics","received":0})"),
            R"({"event":"install-progress","payload":{"division":"robotics","received":0}})");
  // The name is a JSON string, whatever it holds.
  EXPECT_EQ(event_message(R"(a"b\c)", "null"), R"({"event":"a\"b\\c","payload":null})");
}

}  // namespace
}  // namespace morvex::shell::detail
