// --result: a JSON file with each asked app's outcome and the run's exit code.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "base/path.h"
#include "core/install/pipeline.h"

namespace morvex::host {

std::string result_json(std::span<const core::AppOutcome> outcomes, int exit_code);

// A run refused before any app was tried: each asked app with the refusal's outcome and text.
std::string refusal_json(std::span<const std::string> divisions, std::string_view outcome,
                         std::string_view failure, int exit_code);

// Written to a file beside it and renamed over it, so a reader never sees half a result.
std::expected<void, std::string> write_result(const base::Path& path, const std::string& json);

// Whether the file can be written at all, asked before anything is fetched.
std::expected<void, std::string> check_result_writable(const base::Path& path);

}  // namespace morvex::host
