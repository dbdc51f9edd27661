// Fuzz target: what a server's answer to a range request is taken to say, the Content-Range
// value and the validator that decide whether a download resumes. The input is cut at NUL bytes
// into a Content-Range value, an ETag and a Last-Modified value; its first 24 bytes are also read
// as the three numbers of a range written as a server writes it, "bytes <first>-<last>/<length>".
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "core/http/range_resume.h"
#include "tests/fuzz/fuzz_promise.h"

namespace morvex::core {
namespace {

using fuzz::require;

// The numbers of a Content-Range value written as a server writes it, and what they must mean:
// a range that starts at first, ends at last and lies inside length continues from first.
void check_written_range(std::uint64_t first, std::uint64_t last, std::uint64_t length) {
  const std::string range = "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/";
  const bool inside = first <= last && last < length;
  require(content_range_start(range + std::to_string(length)) ==
              (inside ? std::optional(first) : std::nullopt),
          "a range continues from its start only when it lies inside the length");
  require(content_range_start(range + "*") == (first <= last ? std::optional(first) : std::nullopt),
          "a range of unknown length continues from its start");
  require(unsatisfied_range_length("bytes */" + std::to_string(length)) == length,
          "an unsatisfiable range states the length");
  require(!unsatisfied_range_length(range + std::to_string(length)),
          "a satisfied range states no unsatisfied length");
}

// What the reader accepts in any text: the start is the number that follows "bytes ".
void check_any_range(std::string_view range) {
  if (const auto start = content_range_start(range)) {
    require(range.starts_with("bytes "), "a range is in bytes");
    std::string_view digits = range.substr(6, range.find('-') - 6);
    while (digits.size() > 1 && digits.front() == '0')
      digits.remove_prefix(1);
    require(digits == std::to_string(*start), "the start is the first number");
    require(!unsatisfied_range_length(range), "a value is one form or the other");
  }
  if (const auto length = unsatisfied_range_length(range)) {
    require(range.starts_with("bytes */"), "an unsatisfied range has the star form");
  }
}

void check_validator(const std::optional<std::string>& etag,
                     const std::optional<std::string>& last_modified) {
  const auto validator = resume_validator(etag, last_modified);
  if (!validator) {
    require(!last_modified || last_modified->empty(), "a Last-Modified date always validates");
    return;
  }
  const bool strong_etag =
      etag && etag->size() >= 2 && etag->starts_with('"') && etag->ends_with('"');
  require(strong_etag ? *validator == *etag : validator == last_modified,
          "a strong ETag is the validator, else the date");
  const auto headers = range_request_headers(7, *validator);
  require(headers.size() == 2 && headers[0] == "Range: bytes=7-" &&
              headers[1] == "If-Range: " + *validator,
          "the headers ask for the rest under the validator");
}

}  // namespace
}  // namespace morvex::core

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace morvex::core;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  // Three numbers first, when the input is long enough to hold them.
  if (input.size() >= 3 * sizeof(std::uint64_t)) {
    std::uint64_t numbers[3];
    std::memcpy(numbers, input.data(), sizeof numbers);
    check_written_range(numbers[0], numbers[1], numbers[2]);
  }
  const auto parts = morvex::fuzz::split_at_nul(input);
  check_any_range(parts[0]);
  const auto optional_part = [&](std::size_t index) -> std::optional<std::string> {
    if (index >= parts.size()) return std::nullopt;
    return std::string(parts[index]);
  };
  check_validator(optional_part(1), optional_part(2));
  return 0;
}
