/*
 * Turns --valid-for into an absolute expiry counted from the system clock, and words a signed
 * expiry relative to that same clock, both in whole seconds.
 */
#include "tools/morvex-release/expiry.h"

#include <algorithm>
#include <charconv>

#include "core/manifest/utc_time.h"

namespace morvex::release_tool {
namespace {

// kValidForUsage spells this limit out in its text, so the two have to change together.
constexpr int kMaxValidDays = 3650;

std::chrono::sys_seconds now() {
  return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
}

// Rounds to the nearest day, so an entry signed for 90 days still reads "90 days" a few seconds
// later. A span of 11 hours rounds to 0 and reads "less than a day".
std::string days_text(std::chrono::seconds span) {
  const auto days = std::chrono::round<std::chrono::days>(span).count();
  if (days == 0) return "less than a day";
  return std::to_string(days) + (days == 1 ? " day" : " days");
}

}  // namespace

std::expected<std::chrono::sys_seconds, std::string> expiry_from(const CommandLine& line) {
  int days = kDefaultValidDays;
  if (const std::string* text = line.option("valid-for")) {
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), days);
    const bool digits_only =
        std::ranges::all_of(*text, [](char c) { return c >= '0' && c <= '9'; });
    // A number too large for int leaves days at its default of 90, which is in range, so only the
    // error test catches it.
    if (!digits_only || text->empty() || error != std::errc{} ||
        end != text->data() + text->size() || days < 1 || days > kMaxValidDays) {
      return std::unexpected("--valid-for takes a whole number of days from 1 to " +
                             std::to_string(kMaxValidDays) + ", not '" + *text + "'");
    }
  }
  return now() + std::chrono::days{days};
}

std::string expiry_report(const core::Package& package) {
  if (!package.expires) return "no expiry";
  const auto moment = *package.expires;
  const std::string text = core::format_utc_time(moment);
  const auto current = now();
  // An expiry equal to the current second already counts as expired.
  if (moment > current) return "expires " + text + " (in " + days_text(moment - current) + ")";
  return "expired " + text + " (" + days_text(current - moment) + " ago)";
}

}  // namespace morvex::release_tool
