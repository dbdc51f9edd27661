#include "host/deploy/run_log.h"

#include <chrono>
#include <cstdio>
#include <span>

#include "base/file_system.h"
#include "host/deploy/redact.h"

namespace morvex::host {
namespace {

std::string two(unsigned value) {
  return std::string(1, static_cast<char>('0' + value / 10)) + static_cast<char>('0' + value % 10);
}

std::string file_stamp(std::chrono::system_clock::time_point when) {
  const auto day = std::chrono::floor<std::chrono::days>(when);
  const std::chrono::year_month_day date(day);
  const std::chrono::hh_mm_ss time(std::chrono::floor<std::chrono::seconds>(when - day));
  return std::to_string(static_cast<int>(date.year())) + two(static_cast<unsigned>(date.month())) +
         two(static_cast<unsigned>(date.day())) + "-" +
         two(static_cast<unsigned>(time.hours().count())) +
         two(static_cast<unsigned>(time.minutes().count())) +
         two(static_cast<unsigned>(time.seconds().count()));
}

bool is_taken(const base::Path& path) {
  const auto kind = base::file_kind(path);
  return kind && *kind != base::FileKind::missing;
}

}  // namespace

std::string utc_time_stamp(std::chrono::system_clock::time_point when) {
  const auto day = std::chrono::floor<std::chrono::days>(when);
  const std::chrono::year_month_day date(day);
  const std::chrono::hh_mm_ss time(std::chrono::floor<std::chrono::milliseconds>(when - day));
  const auto millis = static_cast<unsigned>(time.subseconds().count());
  return std::to_string(static_cast<int>(date.year())) + "-" +
         two(static_cast<unsigned>(date.month())) + "-" + two(static_cast<unsigned>(date.day())) +
         "T" + two(static_cast<unsigned>(time.hours().count())) + ":" +
         two(static_cast<unsigned>(time.minutes().count())) + ":" +
         two(static_cast<unsigned>(time.seconds().count())) + "." + two(millis / 10) +
         std::to_string(millis % 10) + "Z";
}

std::expected<std::unique_ptr<RunLog>, std::string> RunLog::open(
    const std::optional<base::Path>& file) {
  base::Path path;
  if (file) {
    path = *file;
  } else {
    auto directory = default_log_dir();
    if (!directory) return std::unexpected(std::move(directory.error()));
    // A new file per run; a second run in the same second gets the next number.
    const std::string stem = "morvex-installer-" + file_stamp(std::chrono::system_clock::now());
    path = *directory / (stem + ".log");
    for (int n = 2; is_taken(path); ++n)
      path = *directory / (stem + "-" + std::to_string(n) + ".log");
  }
  auto opened = base::NativeFile::create_or_empty(path);
  if (!opened) return std::unexpected("cannot write the log " + path.text());
  return std::unique_ptr<RunLog>(new RunLog(std::move(path), std::move(*opened)));
}

void RunLog::record(std::string_view line) noexcept {
  try {
    const std::string text =
        utc_time_stamp(std::chrono::system_clock::now()) + " " + redact_credentials(line) + "\n";
    const std::lock_guard lock(mutex_);
    (void)file_.write_all(std::as_bytes(std::span(text)));
  } catch (...) {
    // A log line that cannot be written is lost; the run goes on.
  }
}

}  // namespace morvex::host
