#include "host/deploy/listing.h"

#include "shell/json.h"

namespace morvex::host {

std::vector<CatalogEntry> read_catalog(core::ReleaseStore& store) {
  std::vector<CatalogEntry> catalog;
  for (const std::string_view division : core::kDivisions) {
    auto release = store.release(division, core::Journal::none());
    catalog.push_back(CatalogEntry{
        std::string(division),
        release ? std::expected<core::Package, std::string>(std::move(release->package))
                : std::unexpected(std::move(release.error()))});
  }
  return catalog;
}

std::string catalog_text(const std::vector<CatalogEntry>& catalog) {
  std::string text;
  for (const CatalogEntry& entry : catalog) {
    if (entry.release) {
      text += entry.division + "\t" + entry.release->version + "\t" +
              std::to_string(entry.release->bytes) + "\t" + entry.release->sha256 + "\n";
    } else {
      text += entry.division + "\tunavailable\t" + entry.release.error() + "\n";
    }
  }
  return text;
}

std::string catalog_json(const std::vector<CatalogEntry>& catalog) {
  auto array = shell::Json::array();
  for (const CatalogEntry& entry : catalog) {
    if (entry.release) {
      array.push_back(shell::Json::parse(core::to_json(*entry.release)));
    } else {
      array.push_back(shell::Json{{"division", entry.division}, {"error", entry.release.error()}});
    }
  }
  return shell::to_text(array) + "\n";
}

}  // namespace morvex::host
