#include "shell/detail/web_messages.h"

#include <charconv>

#include "shell/json.h"

namespace morvex::shell::detail {
namespace {

// The page counts calls in a JavaScript number, exact up to 2^53.
constexpr std::size_t kMaxCallDigits = 16;

}  // namespace

std::optional<CallMessage> parse_call_message(std::string_view text) {
  const std::size_t space = text.find(' ');
  // The space's position is the digit count: "12 hi" gives 2, then call 12 and message "hi".
  if (space == 0 || space == std::string_view::npos || space > kMaxCallDigits) return std::nullopt;
  std::uint64_t call = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + space, call);
  // Refuses a number that stops early, as in "1x hi".
  if (error != std::errc{} || end != text.data() + space) return std::nullopt;
  // The message is a view into the given text, which must outlive it.
  return CallMessage{call, text.substr(space + 1)};
}

std::string reply_message(std::uint64_t call, std::string_view answer_envelope) {
  std::string message = R"({"reply":)" + std::to_string(call) + R"(,"answer":)";
  message += answer_envelope;
  message += '}';
  return message;
}

std::string event_message(std::string_view event, std::string_view payload_json) {
  // The name is escaped here; the payload goes in as is and must already be JSON.
  std::string message = R"({"event":)" + to_text(Json(std::string(event))) + R"(,"payload":)";
  message += payload_json;
  message += '}';
  return message;
}

}  // namespace morvex::shell::detail
