#include "core/install/install.h"

#include <utility>

#include "core/http/stop_request.h"
#include "core/install/pipeline.h"
#include "core/install/release_store.h"

namespace morvex::core {

std::expected<void, std::string> install_release(ProgressSink& events, std::string_view division,
                                                 std::string_view sha256,
                                                 const ReleaseSource& source,
                                                 MonotonicClock& clock) {
  const std::string divisions[] = {std::string(division)};
  // Without the record there is no floor to keep, nor a place to raise it.
  auto record = InstalledRecord::users();
  if (!record) return std::unexpected(std::move(record.error()));
  const auto outcomes =
      install_apps(divisions, *open_release_store(source),
                   InstallPolicy{.sha256 = std::string(sha256), .record = &*record},
                   PipelineWatchers{.events = events, .journal = Journal::none(), .clock = clock});
  const AppOutcome& outcome = outcomes.front();
  if (outcome.outcome == Outcome::installed) return {};
  // The page hears one text for a stop, wherever it found the install.
  if (outcome.outcome == Outcome::interrupted) {
    return std::unexpected(std::string(kInstallationStopped));
  }
  return std::unexpected(outcome.failure);
}

}  // namespace morvex::core
