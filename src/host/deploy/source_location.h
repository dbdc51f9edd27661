// --source: where releases are read from instead of the built-in address. Only the place changes;
// the built-in key and every check stay.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "core/install/catalog.h"

namespace morvex::host {

// An https:// address (the release tree on a mirror) or a folder (a layout on a disk or share).
// Any other scheme, http:// included, is refused with the text to show.
std::expected<void, std::string> apply_source_location(std::string_view location,
                                                       core::ReleaseSource& source);

}  // namespace morvex::host
