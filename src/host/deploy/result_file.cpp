#include "host/deploy/result_file.h"

#include <cmath>
#include <fstream>

#include "host/deploy/path_text.h"
#include "shell/json.h"

namespace morvex::host {
namespace {

double rounded(double seconds) {
  return std::round(seconds * 1000.0) / 1000.0;
}

std::filesystem::path beside(const std::filesystem::path& path) {
  return path.parent_path() / (".partial-" + path.filename().string());
}

std::expected<void, std::string> write_bytes(const std::filesystem::path& path,
                                             const std::string& bytes) {
  std::ofstream stream(path, std::ios::binary | std::ios::trunc);
  stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  stream.close();
  if (!stream) return std::unexpected("cannot write the result file " + path_text(path));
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

std::expected<void, std::string> write_result(const std::filesystem::path& path,
                                              const std::string& json) {
  const auto partial = beside(path);
  if (auto written = write_bytes(partial, json); !written) return written;
  std::error_code error;
  std::filesystem::rename(partial, path, error);
  if (error) {
    std::filesystem::remove(partial, error);
    return std::unexpected("cannot write the result file " + path_text(path));
  }
  return {};
}

std::expected<void, std::string> check_result_writable(const std::filesystem::path& path) {
  const auto partial = beside(path);
  auto written = write_bytes(partial, "");
  std::error_code ignored;
  std::filesystem::remove(partial, ignored);
  return written;
}

}  // namespace morvex::host
