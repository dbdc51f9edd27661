/*
 * Builds the headers that ask for the rest of a body and parses the Content-Range values that
 * answer them. The parsers share a shrinking view: each helper strips what it recognised from the
 * front, so the calls must follow the order of the text. Input that departs from the expected form
 * gives nullopt.
 */
#include "core/http/range_resume.h"

#include <charconv>

namespace morvex::core {
namespace {

std::optional<std::uint64_t> leading_number(std::string_view& text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // For an unsigned value from_chars accepts no sign or leading blank, and it reports overflow as
  // an error.
  if (error != std::errc{} || end == text.data()) return std::nullopt;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return value;
}

bool consume(std::string_view& text, std::string_view prefix) {
  if (!text.starts_with(prefix)) return false;
  text.remove_prefix(prefix.size());
  return true;
}

}  // namespace

std::optional<std::string> resume_validator(const std::optional<std::string>& etag,
                                            const std::optional<std::string>& last_modified) {
  // A weak tag such as W/"abc" fails the opening quote test, so the date is tried instead.
  if (etag && etag->size() >= 2 && etag->front() == '"' && etag->back() == '"') return *etag;
  if (last_modified && !last_modified->empty()) return *last_modified;
  return std::nullopt;
}

std::optional<std::uint64_t> content_range_start(std::string_view content_range) {
  std::string_view text = content_range;
  if (!consume(text, "bytes ")) return std::nullopt;
  const auto first = leading_number(text);
  if (!first || !consume(text, "-")) return std::nullopt;
  const auto last = leading_number(text);
  if (!last || *last < *first || !consume(text, "/")) return std::nullopt;
  if (text == "*") return first;
  const auto length = leading_number(text);
  // Positions count from 0, so "bytes 5-9/10" gives 5 while "bytes 5-10/10" is refused.
  if (!length || !text.empty() || *last >= *length) return std::nullopt;
  return first;
}

std::optional<std::uint64_t> unsatisfied_range_length(std::string_view content_range) {
  std::string_view text = content_range;
  if (!consume(text, "bytes */")) return std::nullopt;
  const auto length = leading_number(text);
  if (!length || !text.empty()) return std::nullopt;
  return length;
}

std::vector<std::string> range_request_headers(std::uint64_t from, std::string_view validator) {
  return {"Range: bytes=" + std::to_string(from) + "-", "If-Range: " + std::string(validator)};
}

}  // namespace morvex::core
