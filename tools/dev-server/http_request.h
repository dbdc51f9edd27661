// The head of an HTTP/1.x request, as far as a static file server needs it.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace morvex::dev_server {

struct RequestHead {
  std::string method;
  std::string target;
  bool keep_alive = false;           // the client lets the connection carry another request
  bool has_body = false;             // the request announces a body, which this server never reads
  std::optional<std::string> range;  // the Range field's value
  std::optional<std::string> if_range;  // the If-Range field's value
};

// head: everything up to and including the blank line. Fails with a short reason for a 400 answer.
std::expected<RequestHead, std::string> parse_request_head(std::string_view head);

}  // namespace morvex::dev_server
