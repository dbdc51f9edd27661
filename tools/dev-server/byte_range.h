// Which bytes of a file to send for a request's Range and If-Range fields: one range of the
// current version of the file, or the whole file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace morvex::dev_server {

struct RangeAnswer {
  enum class Kind { whole, part, unsatisfiable };
  Kind kind = Kind::whole;
  std::uint64_t first = 0;   // for part
  std::uint64_t length = 0;  // for part
};

// Several ranges, a malformed field or an If-Range that names another version all get the whole
// file; a single range that starts past the end is unsatisfiable.
RangeAnswer answer_range(const std::optional<std::string>& range,
                         const std::optional<std::string>& if_range, std::uint64_t size,
                         std::string_view etag, std::string_view last_modified);

}  // namespace morvex::dev_server
