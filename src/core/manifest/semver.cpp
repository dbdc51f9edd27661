/*
 * Parses version text of the form major.minor.patch with optional pre-release and build parts, and
 * orders two parsed versions. Parsing cuts the text from the right, build first and pre-release
 * next, and checks each part before the three core numbers are read; a fault in one of them gives
 * no value. The ordering relies on those checks, since it compares numeric identifiers by length.
 * The build part has no influence on it.
 */
#include "core/manifest/semver.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <tuple>
#include <vector>

namespace morvex::core {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_identifier_character(char c) {
  return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
}

// True for empty text as well, so the parsing functions reject that first.
bool is_numeric(std::string_view text) {
  return std::ranges::all_of(text, is_digit);
}

bool has_leading_zero(std::string_view digits) {
  return digits.size() > 1 && digits[0] == '0';
}

std::optional<std::uint64_t> parse_core_number(std::string_view text) {
  if (text.empty() || !is_numeric(text) || has_leading_zero(text)) return std::nullopt;
  std::uint64_t value = 0;
  // Digits alone can still overflow: 18446744073709551616 is one above the largest value and is
  // rejected below.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Dot-separated, non-empty identifiers of [0-9A-Za-z-]; in a pre-release, numeric identifiers
// must not have leading zeros.
bool are_valid_identifiers(std::string_view text, bool numeric_without_leading_zero) {
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    // With no dot left the count is huge, and substr stops at the end of the text. After a
    // trailing dot, as in "a.", the last piece is empty and fails.
    const std::string_view identifier = text.substr(start, dot - start);
    if (identifier.empty() || !std::ranges::all_of(identifier, is_identifier_character)) {
      return false;
    }
    if (numeric_without_leading_zero && is_numeric(identifier) && has_leading_zero(identifier)) {
      return false;
    }
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

}  // namespace

std::optional<SemanticVersion> parse_semver(std::string_view text) {
  SemanticVersion version;

  // The build part goes first because it may hold hyphens: in 1.0.0+a-b the hyphen must not start
  // a pre-release.
  if (const std::size_t plus = text.find('+'); plus != std::string_view::npos) {
    version.build = text.substr(plus + 1);
    if (!are_valid_identifiers(version.build, false)) return std::nullopt;
    text = text.substr(0, plus);
  }
  if (const std::size_t hyphen = text.find('-'); hyphen != std::string_view::npos) {
    version.pre_release = text.substr(hyphen + 1);
    if (!are_valid_identifiers(version.pre_release, true)) return std::nullopt;
    text = text.substr(0, hyphen);
  }

  const std::size_t first_dot = text.find('.');
  if (first_dot == std::string_view::npos) return std::nullopt;
  const std::size_t second_dot = text.find('.', first_dot + 1);
  if (second_dot == std::string_view::npos) return std::nullopt;
  const auto major = parse_core_number(text.substr(0, first_dot));
  const auto minor = parse_core_number(text.substr(first_dot + 1, second_dot - first_dot - 1));
  const auto patch = parse_core_number(text.substr(second_dot + 1));
  if (!major || !minor || !patch) return std::nullopt;
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

namespace {

std::vector<std::string_view> identifiers(std::string_view text) {
  std::vector<std::string_view> parts;
  while (true) {
    const auto dot = text.find('.');
    parts.push_back(text.substr(0, dot));
    if (dot == std::string_view::npos) return parts;
    text.remove_prefix(dot + 1);
  }
}

std::strong_ordering identifier_precedence(std::string_view left, std::string_view right) {
  const bool left_number = is_numeric(left);
  const bool right_number = is_numeric(right);
  if (left_number && right_number) {
    // Without leading zeros, the longer number is the larger, whatever its size.
    if (const auto by_length = left.size() <=> right.size(); by_length != 0) return by_length;
    // At equal length, text order is the same as numeric order.
    return left.compare(right) <=> 0;
  }
  // A number ranks below a word: 1.0.0-1 comes before 1.0.0-alpha.
  if (left_number != right_number)
    return left_number ? std::strong_ordering::less : std::strong_ordering::greater;
  return left.compare(right) <=> 0;
}

}  // namespace

std::strong_ordering precedence(const SemanticVersion& left, const SemanticVersion& right) {
  if (const auto core = std::tie(left.major, left.minor, left.patch) <=>
                        std::tie(right.major, right.minor, right.patch);
      core != 0) {
    return core;
  }
  // An empty pre-release marks a release, which ranks higher: for 1.0.0 against 1.0.0-rc the
  // result is true <=> false, which is greater.
  if (left.pre_release.empty() || right.pre_release.empty()) {
    return left.pre_release.empty() <=> right.pre_release.empty();
  }
  const auto lefts = identifiers(left.pre_release);
  const auto rights = identifiers(right.pre_release);
  for (std::size_t i = 0; i < lefts.size() && i < rights.size(); ++i) {
    if (const auto order = identifier_precedence(lefts[i], rights[i]); order != 0) return order;
  }
  // The shared identifiers are all equal, so the shorter list ranks lower: alpha comes before
  // alpha.1.
  return lefts.size() <=> rights.size();
}

}  // namespace morvex::core
