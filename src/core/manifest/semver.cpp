/*
 * Parses a semantic version by cutting it down from the right: first the build part, then the
 * pre-release, until only the three core numbers remain. Each part is validated as it is cut off,
 * and a failure anywhere gives nullopt, never a partly filled version.
 */
#include "core/manifest/semver.h"

#include <algorithm>
#include <charconv>
#include <cstddef>

namespace morvex::core {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_identifier_character(char c) {
  return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
}

// True for empty text too, so callers rule that out first.
bool is_numeric(std::string_view text) {
  return std::ranges::all_of(text, is_digit);
}

bool has_leading_zero(std::string_view digits) {
  return digits.size() > 1 && digits[0] == '0';
}

std::optional<std::uint64_t> parse_core_number(std::string_view text) {
  if (text.empty() || !is_numeric(text) || has_leading_zero(text)) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The digits are already checked, so what can still fail is the range: 18446744073709551615 is
  // accepted, one more is not.
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Dot-separated, non-empty identifiers of [0-9A-Za-z-]; in a pre-release, numeric identifiers
// must not have leading zeros.
bool are_valid_identifiers(std::string_view text, bool numeric_without_leading_zero) {
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    // At the last identifier dot is npos, and substr clamps the huge count to the end of the text.
    const std::string_view identifier = text.substr(start, dot - start);
    if (identifier.empty() || !std::ranges::all_of(identifier, is_identifier_character)) {
      return false;
    }
    // "1.0.0-01" is refused, while "1.0.0-0" and "1.0.0-01a" pass.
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

  // The build part must go before the hyphen search, because it may contain hyphens itself: in
  // "1.0.0+a-b" there is no pre-release.
  if (const std::size_t plus = text.find('+'); plus != std::string_view::npos) {
    version.build = text.substr(plus + 1);
    if (!are_valid_identifiers(version.build, false)) return std::nullopt;
    text = text.substr(0, plus);
  }
  // Only the first hyphen separates; "1.0.0-a-b" has the pre-release "a-b".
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

}  // namespace morvex::core
