// JSON as the bridge carries it: objects keep the order in which their members were written.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace morvex::shell {

using Json = nlohmann::ordered_json;

// Compact text. Invalid UTF-8 (a server's reason phrase, an OS message) is replaced rather than
// thrown on, so serialising an answer can never fail.
inline std::string to_text(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace morvex::shell
