#include "host/deploy/result_file.h"

#include <cmath>
#include <span>
#include <string_view>

#include "base/file_system.h"
#include "base/native_file.h"
#include "core/manifest/utc_time.h"
#include "host/deploy/redact.h"
#include "shell/json.h"

namespace morvex::host {
namespace {

double rounded(double seconds) {
  return std::round(seconds * 1000.0) / 1000.0;
}

base::Path beside(const base::Path& path) {
  return path.parent() / (".partial-" + path.file_name());
}

std::unexpected<std::string> cannot_write(const base::Path& path, std::string_view why) {
  return std::unexpected("cannot write the result file " + path.text() + ": " + std::string(why));
}

// The result replaces a file, never a link's target, a FIFO or a device: rename would put it in
// the place of any of them.
std::expected<void, std::string> check_replaceable(const base::Path& path) {
  const auto kind = base::entry_kind(path);
  if (!kind) return cannot_write(path, kind.error());
  if (*kind != base::FileKind::missing && *kind != base::FileKind::regular) {
    return cannot_write(path, "it is not a regular file");
  }
  return {};
}

// A new partial, its owner's only; what is at its name, a stale partial or a planted link, goes
// first. A partial that cannot be written whole is removed.
std::expected<void, std::string> write_partial(const base::Path& path, const base::Path& partial,
                                               const std::string& bytes) {
  (void)base::remove_file(partial);
  auto file = base::NativeFile::create_new(partial);
  if (!file) return cannot_write(path, file.error());
  auto written = file->write_all(std::as_bytes(std::span(bytes)));
  if (written) written = file->flush_to_disk();
  if (!written) {
    (void)base::remove_file(partial);
    return cannot_write(path, written.error());
  }
  return {};
}

std::string result_document(shell::Json apps, int exit_code) {
  shell::Json result;
  result["apps"] = std::move(apps);
  result["exit_code"] = exit_code;
  return result.dump(2, ' ', false, shell::Json::error_handler_t::replace) + "\n";
}

}  // namespace

std::string result_json(std::span<const core::AppOutcome> outcomes, int exit_code) {
  auto apps = shell::Json::array();
  for (const core::AppOutcome& outcome : outcomes) {
    shell::Json app;
    app["division"] = outcome.division;
    app["version"] = outcome.package ? shell::Json(outcome.package->version) : shell::Json();
    app["sha256"] = outcome.package ? shell::Json(outcome.package->sha256) : shell::Json();
    app["outcome"] = core::outcome_word(outcome.outcome);
    app["failure"] = outcome.failure.empty() ? shell::Json() : shell::Json(outcome.failure);
    app["installed_version"] =
        outcome.installed ? shell::Json(outcome.installed->version) : shell::Json();
    app["expired"] = outcome.expired_release
                         ? shell::Json(core::format_utc_time(*outcome.package->expires))
                         : shell::Json();
    app["setup_exit_code"] =
        outcome.setup_exit_code ? shell::Json(*outcome.setup_exit_code) : shell::Json();
    app["download_seconds"] = rounded(outcome.download_seconds);
    app["setup_seconds"] = rounded(outcome.setup_seconds);
    apps.push_back(std::move(app));
  }
  return result_document(std::move(apps), exit_code);
}

std::string refusal_json(std::span<const std::string> divisions, std::string_view outcome,
                         std::string_view failure, int exit_code) {
  auto apps = shell::Json::array();
  for (const std::string& division : divisions) {
    apps.push_back(shell::Json{{"division", division},
                               {"version", nullptr},
                               {"sha256", nullptr},
                               {"outcome", outcome},
                               {"failure", failure},
                               {"installed_version", nullptr},
                               {"expired", nullptr},
                               {"setup_exit_code", nullptr},
                               {"download_seconds", 0.0},
                               {"setup_seconds", 0.0}});
  }
  return result_document(std::move(apps), exit_code);
}

std::expected<void, std::string> write_result(const base::Path& path, const std::string& json) {
  const auto partial = beside(path);
  if (auto written = write_partial(path, partial, redact_credentials(json)); !written) {
    return written;
  }
  if (auto moved = base::replace_file(partial, path); !moved) {
    (void)base::remove_file(partial);
    return cannot_write(path, moved.error());
  }
  return {};
}

std::expected<void, std::string> check_result_writable(const base::Path& path) {
  if (auto replaceable = check_replaceable(path); !replaceable) return replaceable;
  const auto partial = beside(path);
  auto written = write_partial(path, partial, "");
  (void)base::remove_file(partial);
  return written;
}

}  // namespace morvex::host
