#include "host/deploy/result_file.h"

#include <cmath>
#include <span>

#include "base/file_system.h"
#include "base/native_file.h"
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

std::expected<void, std::string> write_bytes(const base::Path& path, const std::string& bytes) {
  auto file = base::NativeFile::create_or_empty(path);
  if (!file || !file->write_all(std::as_bytes(std::span(bytes)))) {
    return std::unexpected("cannot write the result file " + path.text());
  }
  return {};
}

}  // namespace

std::string result_json(const std::vector<AppOutcome>& outcomes, int exit_code) {
  auto apps = shell::Json::array();
  for (const AppOutcome& outcome : outcomes) {
    shell::Json app;
    app["division"] = outcome.division;
    app["version"] = outcome.package ? shell::Json(outcome.package->version) : shell::Json();
    app["sha256"] = outcome.package ? shell::Json(outcome.package->sha256) : shell::Json();
    app["outcome"] = outcome_name(outcome.reason);
    app["failure"] = outcome.failure.empty() ? shell::Json() : shell::Json(outcome.failure);
    app["setup_exit_code"] =
        outcome.setup_exit_code ? shell::Json(*outcome.setup_exit_code) : shell::Json();
    app["download_seconds"] = rounded(outcome.download_seconds);
    app["setup_seconds"] = rounded(outcome.setup_seconds);
    apps.push_back(std::move(app));
  }
  shell::Json result;
  result["apps"] = std::move(apps);
  result["exit_code"] = exit_code;
  return result.dump(2, ' ', false, shell::Json::error_handler_t::replace) + "\n";
}

std::expected<void, std::string> write_result(const base::Path& path, const std::string& json) {
  const auto partial = beside(path);
  if (auto written = write_bytes(partial, redact_credentials(json)); !written) return written;
  if (!base::replace_file(partial, path)) {
    (void)base::remove_file(partial);
    return std::unexpected("cannot write the result file " + path.text());
  }
  return {};
}

std::expected<void, std::string> check_result_writable(const base::Path& path) {
  const auto partial = beside(path);
  auto written = write_bytes(partial, "");
  (void)base::remove_file(partial);
  return written;
}

}  // namespace morvex::host
