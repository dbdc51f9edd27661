// --list: the verified catalog, one line per app, or JSON.
#pragma once

#include <string>
#include <vector>

#include "host/deploy/app_outcome.h"
#include "core/install/journal.h"
#include "core/install/catalog.h"

namespace morvex::host {

// Each app's verified release, or the text that says why it is unavailable.
std::vector<AppOutcome> read_catalog(const core::ReleaseSource& source, core::Journal& journal);

// "<division>\t<version>\t<bytes>\t<sha256>" or "<division>\tunavailable\t<why>", one per line.
std::string catalog_text(const std::vector<AppOutcome>& catalog);
// A JSON array: the Package objects, and {"division", "error"} for an unavailable app.
std::string catalog_json(const std::vector<AppOutcome>& catalog);

}  // namespace morvex::host
