#include "tools/dev-server/http_request.h"

#include "base/ascii_text.h"

namespace morvex::dev_server {
namespace {

// Compares whole comma-separated items, so "keep-alive, close" contains "close" but "closed" does
// not.
bool has_token(std::string_view list, std::string_view token) {
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    if (base::equal_ignoring_case(base::trim_blanks(list.substr(0, comma)), token)) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

// Cuts the line off the front of rest. Without a CRLF the whole remainder is the line and rest
// becomes empty, so repeated calls end in an empty line.
std::string_view next_line(std::string_view& rest) {
  const std::size_t end = rest.find("\r\n");
  const std::string_view line = rest.substr(0, end);
  rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 2);
  return line;
}

}  // namespace

std::expected<RequestHead, std::string> parse_request_head(std::string_view head) {
  std::string_view rest = head;
  const std::string_view request_line = next_line(rest);
  const std::size_t first_space = request_line.find(' ');
  const std::size_t last_space = request_line.rfind(' ');
  if (first_space == std::string_view::npos || first_space == last_space) {
    return std::unexpected("malformed request line");
  }
  RequestHead request;
  request.method = std::string(request_line.substr(0, first_space));
  request.target = std::string(request_line.substr(first_space + 1, last_space - first_space - 1));
  const std::string_view version = request_line.substr(last_space + 1);
  // The target lies between the first and last space, so "GET /a b HTTP/1.1" yields "/a b" and is
  // refused here.
  if (request.method.empty() || request.target.empty() ||
      request.target.find(' ') != std::string::npos) {
    return std::unexpected("malformed request line");
  }
  if (version != "HTTP/1.1" && version != "HTTP/1.0") {
    return std::unexpected("unsupported HTTP version");
  }
  bool close = false;
  bool keep_alive = false;
  for (std::string_view line = next_line(rest); !line.empty(); line = next_line(rest)) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::unexpected("malformed header");
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = base::trim_blanks(line.substr(colon + 1));
    if (base::equal_ignoring_case(name, "Connection")) {
      close = close || has_token(value, "close");
      keep_alive = keep_alive || has_token(value, "keep-alive");
    } else if (base::equal_ignoring_case(name, "Transfer-Encoding")) {
      request.has_body = true;
    } else if (base::equal_ignoring_case(name, "Content-Length")) {
      // The OR keeps an earlier Transfer-Encoding or non-zero length in force when a later field
      // says "0".
      request.has_body = request.has_body || value != "0";
    } else if (base::equal_ignoring_case(name, "Range")) {
      request.range = std::string(value);
    } else if (base::equal_ignoring_case(name, "If-Range")) {
      request.if_range = std::string(value);
    }
  }
  // HTTP/1.1 stays open by default and HTTP/1.0 only on request; "close" wins over both.
  request.keep_alive = !close && (version == "HTTP/1.1" || keep_alive);
  return request;
}

}  // namespace morvex::dev_server
