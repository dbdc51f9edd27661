// --list: the verified catalog, one line per app, or JSON.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "core/install/release_store.h"

namespace morvex::host {

// One app of the catalog: its verified release, or the text that says why it is unavailable.
struct CatalogEntry {
  std::string division;
  std::expected<core::Package, std::string> release;
};

// Every app, in table order.
std::vector<CatalogEntry> read_catalog(core::ReleaseStore& store);

// "<division>\t<version>\t<bytes>\t<sha256>" or "<division>\tunavailable\t<why>", one per line.
std::string catalog_text(const std::vector<CatalogEntry>& catalog);
// A JSON array: the Package objects, and {"division", "error"} for an unavailable app.
std::string catalog_json(const std::vector<CatalogEntry>& catalog);

}  // namespace morvex::host
