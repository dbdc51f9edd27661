#include "host/deploy/listing.h"

#include "shell/json.h"

namespace morvex::host {

std::vector<CatalogEntry> read_catalog(core::ReleaseStore& store,
                                       const core::InstalledRecord* record) {
  std::vector<CatalogEntry> catalog;
  for (const std::string_view division : core::kDivisions) {
    auto release = store.current_release(division, core::Journal::none());
    const std::string target = release ? release->package.target : store.source().platform_target;
    std::optional<std::string> installed_version;
    if (record) {
      if (auto installed = record->find(division, target, core::Journal::none())) {
        installed_version = std::move(installed->version);
      }
    }
    catalog.push_back(CatalogEntry{
        std::string(division),
        release ? std::expected<core::Package, std::string>(std::move(release->package))
                : std::unexpected(std::move(release.error())),
        std::move(installed_version)});
  }
  return catalog;
}

std::string catalog_text(const std::vector<CatalogEntry>& catalog) {
  std::string text;
  for (const CatalogEntry& entry : catalog) {
    if (entry.release) {
      text += entry.division + "\t" + entry.release->version + "\t" +
              std::to_string(entry.release->bytes) + "\t" + entry.release->sha256;
    } else {
      text += entry.division + "\tunavailable\t" + entry.release.error();
    }
    text += "\t" + entry.installed_version.value_or("-") + "\n";
  }
  return text;
}

std::string catalog_json(const std::vector<CatalogEntry>& catalog) {
  auto array = shell::Json::array();
  for (const CatalogEntry& entry : catalog) {
    auto item = entry.release
                    ? shell::Json::parse(core::to_json(*entry.release))
                    : shell::Json{{"division", entry.division}, {"error", entry.release.error()}};
    item["installed"] =
        entry.installed_version ? shell::Json(*entry.installed_version) : shell::Json();
    array.push_back(std::move(item));
  }
  return shell::to_text(array) + "\n";
}

}  // namespace morvex::host
