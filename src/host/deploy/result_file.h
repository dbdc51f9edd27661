// --result: a JSON file with each asked app's outcome and the run's exit code.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "base/path.h"
#include "host/deploy/app_outcome.h"

namespace morvex::host {

std::string result_json(const std::vector<AppOutcome>& outcomes, int exit_code);

// Written to a file beside it and renamed over it, so a reader never sees half a result.
std::expected<void, std::string> write_result(const base::Path& path, const std::string& json);

// Whether the file can be written at all, asked before anything is fetched.
std::expected<void, std::string> check_result_writable(const base::Path& path);

}  // namespace morvex::host
