// What it takes to continue an interrupted body with a range request, and to know that the answer
// really continues the same file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvex::core {

// The validator that identifies a response's file for If-Range: its strong ETag, else its
// Last-Modified date; nothing when it has neither (a weak ETag cannot serve a range).
std::optional<std::string> resume_validator(const std::optional<std::string>& etag,
                                            const std::optional<std::string>& last_modified);

// The first byte position of a "bytes <first>-<last>/<length or *>" Content-Range value.
std::optional<std::uint64_t> content_range_start(std::string_view content_range);

// The length N of a "bytes */N" Content-Range value, as a 416 answer states it.
std::optional<std::uint64_t> unsatisfied_range_length(std::string_view content_range);

// "Range: bytes=<from>-" and "If-Range: <validator>".
std::vector<std::string> range_request_headers(std::uint64_t from, std::string_view validator);

}  // namespace morvex::core
