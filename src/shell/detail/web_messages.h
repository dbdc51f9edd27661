// The bridge's wire form over WebView2 web messages, which carry no reply of their own.
//
// page -> native side: a string "<call> <message>", where <call> is the page's decimal number for
// the
//               call and <message> the bridge message of page_bridge.h.
// native side -> page: JSON {"reply": <call>, "answer": <answer envelope>} for each call, and
//               {"event": <name>, "payload": <payload>} for each event the page listens to.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace morvex::shell::detail {

struct CallMessage {
  std::uint64_t call;
  std::string_view message;
};

// Empty when the text does not start with a call number and a space.
std::optional<CallMessage> parse_call_message(std::string_view text);

std::string reply_message(std::uint64_t call, std::string_view answer_envelope);
std::string event_message(std::string_view event, std::string_view payload_json);

}  // namespace morvex::shell::detail
