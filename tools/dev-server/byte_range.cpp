#include "tools/dev-server/byte_range.h"

#include <algorithm>
#include <charconv>

namespace morvex::dev_server {
namespace {

// Digits only: a sign, a space, trailing text such as "5x" or a value beyond 64 bits gives
// nullopt.
std::optional<std::uint64_t> number(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || text.empty()) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

RangeAnswer answer_range(const std::optional<std::string>& range,
                         const std::optional<std::string>& if_range, std::uint64_t size,
                         std::string_view etag, std::string_view last_modified) {
  const RangeAnswer whole{};
  if (!range) return whole;
  if (if_range && *if_range != etag && *if_range != last_modified) return whole;
  std::string_view field = *range;
  if (!field.starts_with("bytes=") || field.find(',') != std::string_view::npos) return whole;
  field.remove_prefix(6);
  const std::size_t dash = field.find('-');
  if (dash == std::string_view::npos) return whole;
  const std::string_view first_text = field.substr(0, dash);
  const std::string_view last_text = field.substr(dash + 1);
  const RangeAnswer unsatisfiable{RangeAnswer::Kind::unsatisfiable};

  if (first_text.empty()) {  // "-N": the last N bytes
    const auto suffix = number(last_text);
    if (!suffix) return whole;
    if (*suffix == 0 || size == 0) return unsatisfiable;
    // A suffix longer than the file is cut to it: "-500" of 200 bytes gives first 0, length 200.
    const std::uint64_t length = std::min(*suffix, size);
    return {RangeAnswer::Kind::part, size - length, length};
  }
  const auto first = number(first_text);
  if (!first) return whole;
  // Without the zero case, size - 1 would wrap around for an empty file.
  std::uint64_t last = size == 0 ? 0 : size - 1;
  if (!last_text.empty()) {
    const auto asked_last = number(last_text);
    if (!asked_last || *asked_last < *first) return whole;
    last = std::min(last, *asked_last);
  }
  // Past this check first is at most last, so the subtraction below cannot wrap. With size 1000,
  // "900-5000" gives last 999 and length 100.
  if (*first >= size) return unsatisfiable;
  return {RangeAnswer::Kind::part, *first, last - *first + 1};
}

}  // namespace morvex::dev_server
