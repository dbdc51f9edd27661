/*
 * Reads the release of every known division and renders the outcomes as tab-separated lines or a
 * JSON array. An unavailable app stays in the list with its error, so both forms have one entry
 * per division.
 */
#include "host/deploy/listing.h"

#include "core/install/release_reader.h"
#include "shell/json.h"

namespace morvex::host {

std::vector<AppOutcome> read_catalog(const core::ReleaseSource& source, core::Journal& journal) {
  std::vector<AppOutcome> catalog;
  auto reader = core::ReleaseReader::open(source, journal);
  for (const std::string_view division : core::kDivisions) {
    AppOutcome& entry = catalog.emplace_back(AppOutcome{.division = std::string(division)});
    // A reader that did not open hands its error to each division, so the catalog keeps its full
    // length.
    auto release = reader
                       ? reader->release(division)
                       : std::expected<core::SignedRelease, std::string>(std::unexpect, reader.error());
    if (release) {
      entry.package = release->package;
      entry.reason = ExitReason::done;
    } else {
      entry.reason = ExitReason::catalog;
      entry.failure = std::move(release.error());
    }
  }
  return catalog;
}

std::string catalog_text(const std::vector<AppOutcome>& catalog) {
  std::string text;
  for (const AppOutcome& entry : catalog) {
    // The package decides the form of the line; read_catalog sets it exactly when the reason is
    // done.
    if (entry.package) {
      text += entry.division + "\t" + entry.package->version + "\t" +
              std::to_string(entry.package->bytes) + "\t" + entry.package->sha256 + "\n";
    } else {
      text += entry.division + "\tunavailable\t" + entry.failure + "\n";
    }
  }
  return text;
}

std::string catalog_json(const std::vector<AppOutcome>& catalog) {
  auto array = shell::Json::array();
  for (const AppOutcome& entry : catalog) {
    if (entry.package) {
      // Parsed back from the package's own JSON text, so the object nests in the array instead of
      // becoming a quoted string.
      array.push_back(shell::Json::parse(core::to_json(*entry.package)));
    } else {
      array.push_back(shell::Json{{"division", entry.division}, {"error", entry.failure}});
    }
  }
  return shell::to_text(array) + "\n";
}

}  // namespace morvex::host
