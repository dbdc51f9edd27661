/*
 * Converts between whole-second UTC moments and their fixed-width text. Parsing first matches the
 * text against a pattern and only then reads numbers at fixed offsets, so the digit reader needs
 * no checks of its own. Formatting clamps first, so the year fits its four digits.
 */
#include "core/manifest/utc_time.h"

#include <algorithm>
#include <cstdio>

namespace morvex::core {
namespace {

constexpr std::string_view kPattern = "dddd-dd-ddTdd:dd:ddZ";

// The range must lie inside `text` and hold digits only; the pattern loop in parse_utc_time
// ensures both.
int digits_at(std::string_view text, std::size_t start, std::size_t count) {
  int value = 0;
  for (std::size_t i = start; i < start + count; ++i)
    value = value * 10 + (text[i] - '0');
  return value;
}

constexpr std::chrono::sys_seconds kFirst = std::chrono::sys_days{std::chrono::year{0} / 1 / 1};
constexpr std::chrono::sys_seconds kLast =
    std::chrono::sys_days{std::chrono::year{9999} / 12 / 31} + std::chrono::seconds{86399};

}  // namespace

std::optional<std::chrono::sys_seconds> parse_utc_time(std::string_view text) {
  if (text.size() != kPattern.size()) return std::nullopt;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    // A 'd' takes one digit; other pattern characters must match exactly, so a lower-case "t" or
    // "z" fails.
    if (kPattern[i] == 'd' ? !digit : text[i] != kPattern[i]) return std::nullopt;
  }
  const std::chrono::year_month_day day{std::chrono::year{digits_at(text, 0, 4)},
                                        std::chrono::month{unsigned(digits_at(text, 5, 2))},
                                        std::chrono::day{unsigned(digits_at(text, 8, 2))}};
  const int hours = digits_at(text, 11, 2);
  const int minutes = digits_at(text, 14, 2);
  const int seconds = digits_at(text, 17, 2);
  // Checked before the conversion to sys_days, which would turn 2023-02-29 into 1 March.
  if (!day.ok() || hours > 23 || minutes > 59 || seconds > 59) return std::nullopt;
  return std::chrono::sys_days{day} + std::chrono::hours{hours} + std::chrono::minutes{minutes} +
         std::chrono::seconds{seconds};
}

std::string format_utc_time(std::chrono::sys_seconds moment) {
  moment = std::clamp(moment, kFirst, kLast);
  // floor, not a truncating cast: one second before 1970 must give 1969-12-31 and 23:59:59, not a
  // negative time.
  const auto day_start = std::chrono::floor<std::chrono::days>(moment);
  const std::chrono::year_month_day day{day_start};
  const std::chrono::hh_mm_ss time{moment - day_start};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", int(day.year()),
                unsigned(day.month()), unsigned(day.day()), int(time.hours().count()),
                int(time.minutes().count()), int(time.seconds().count()));
  return text;
}

}  // namespace morvex::core
