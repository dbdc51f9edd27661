// --list: the verified catalog, one line per app, or JSON.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "core/install/installed_record.h"
#include "core/install/release_store.h"

namespace morvex::host {

// One app of the catalog: its verified release, or the text that says why it is unavailable.
struct CatalogEntry {
  std::string division;
  std::expected<core::Package, std::string> release;
  std::optional<std::string> installed_version{};  // as the record holds it
};

// Every app, in table order, an expired release unavailable; the record, when there is one, gives
// what is installed.
std::vector<CatalogEntry> read_catalog(core::ReleaseStore& store,
                                       const core::InstalledRecord* record);

// "<division>\t<version>\t<bytes>\t<sha256>\t<installed>" or
// "<division>\tunavailable\t<why>\t<installed>", one per line; <installed> is "-" when none.
std::string catalog_text(const std::vector<CatalogEntry>& catalog);
// A JSON array: the Package objects, and {"division", "error"} for an unavailable app, each with
// "installed" (the version or null).
std::string catalog_json(const std::vector<CatalogEntry>& catalog);

}  // namespace morvex::host
