#include "host/deploy/run_log.h"

#include <chrono>
#include <cstdio>
#include <span>
#include <string_view>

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
  const auto kind = base::entry_kind(path);
  return kind && *kind != base::FileKind::missing;
}

std::unexpected<std::string> cannot_write(const base::Path& path, std::string_view why) {
  return std::unexpected("cannot write the log " + path.text() + ": " + std::string(why));
}

// The file named: an earlier log there is replaced by a new file; a link, FIFO or device is
// refused, never written through.
std::expected<base::NativeFile, std::string> create_named(const base::Path& path) {
  const auto kind = base::entry_kind(path);
  if (!kind) return cannot_write(path, kind.error());
  if (*kind == base::FileKind::regular) (void)base::remove_file(path);
  if (*kind != base::FileKind::missing && *kind != base::FileKind::regular) {
    return cannot_write(path, "it is not a regular file");
  }
  auto file = base::NativeFile::create_new(path);
  if (!file) return cannot_write(path, file.error());
  return file;
}

// A new file per run: a run that started in the same second, even at the same moment, has taken
// the name, so the next number is tried.
std::expected<base::NativeFile, std::string> create_numbered(const base::Path& directory,
                                                             base::Path& path) {
  const std::string stem = "morvex-installer-" + file_stamp(std::chrono::system_clock::now());
  path = directory / (stem + ".log");
  for (int n = 2;; ++n) {
    auto file = base::NativeFile::create_new(path);
    if (file || !is_taken(path)) {
      if (!file) return cannot_write(path, file.error());
      return file;
    }
    path = directory / (stem + "-" + std::to_string(n) + ".log");
  }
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
  auto opened = [&]() -> std::expected<base::NativeFile, std::string> {
    if (file) {
      path = *file;
      return create_named(path);
    }
    auto directory = default_log_dir();
    if (!directory) return std::unexpected(std::move(directory.error()));
    return create_numbered(*directory, path);
  }();
  if (!opened) return std::unexpected(std::move(opened.error()));
  return std::unique_ptr<RunLog>(new RunLog(std::move(path), std::move(*opened)));
}

// A log that never got a line (a full disk) is not left behind empty.
RunLog::~RunLog() {
  if (written_) return;
  // Closed first: Windows removes no file that is still open without delete sharing.
  { const base::NativeFile closing = std::move(file_); }
  (void)base::remove_file(path_);
}

void RunLog::record(std::string_view line) noexcept {
  try {
    const std::string text =
        utc_time_stamp(std::chrono::system_clock::now()) + " " + redact_credentials(line) + "\n";
    const std::lock_guard lock(mutex_);
    if (file_.write_all(std::as_bytes(std::span(text)))) written_ = true;
  } catch (...) {
    // A log line that cannot be written is lost; the run goes on.
  }
}

}  // namespace morvex::host
