// The log of a command-line run: one line per step with a UTC time stamp, flushed as written,
// credentials redacted; a new file, its owner's only.
#pragma once

#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/native_file.h"
#include "base/path.h"
#include "core/install/journal.h"

namespace morvex::host {

class RunLog final : public core::Journal {
 public:
  // The file asked for, or else a new file in default_log_dir(). Fails with the text to show.
  static std::expected<std::unique_ptr<RunLog>, std::string> open(
      const std::optional<base::Path>& file);

  RunLog(const RunLog&) = delete;
  RunLog& operator=(const RunLog&) = delete;
  ~RunLog() override;

  void record(std::string_view line) noexcept override;
  const base::Path& path() const { return path_; }

 private:
  RunLog(base::Path path, base::NativeFile file) : path_(std::move(path)), file_(std::move(file)) {}

  base::Path path_;
  std::mutex mutex_;
  base::NativeFile file_;
  bool written_ = false;
};

// Linux: $XDG_STATE_HOME/morvex-installer (~/.local/state/morvex-installer); Windows:
// %TEMP%\Morvex Installer.
std::expected<base::Path, std::string> default_log_dir();

// "2026-12-14T23:25:34.123Z"
std::string utc_time_stamp(std::chrono::system_clock::time_point when);

}  // namespace morvex::host
