/*
 * Turns the core's progress reports into JSON for the page, and stops the build when the two
 * sides' phases or members no longer match.
 */
#include "host/window/progress_events.h"

#include <array>

namespace morvex::host {
namespace {

using Members = contract::event::InstallProgress::Payload;

// Arrays compare element by element, so the order of the phases counts as well as their text.
static_assert(contract::kPhaseValues ==
                  std::array<std::string_view, 2>{core::kPhaseDownloading, core::kPhaseInstalling},
              "the core's phases and the Phase of contract/page.json differ");
static_assert(Members::kMembers.size() == 4, "progress_json writes every member of Progress");

}  // namespace

shell::Json progress_json(const core::Progress& progress) {
  return shell::Json{{Members::kDivision, progress.division},
                     {Members::kPhase, progress.phase},
                     {Members::kReceived, progress.received},
                     {Members::kTotal, progress.total}};
}

void AppProgressEvents::emit(const core::Progress& progress) noexcept {
  // Building the JSON can throw, and an exception leaving this noexcept function would end the
  // process in the middle of an install.
  try {
    app_.emit(kInstallProgressEvent, progress_json(progress));
  } catch (...) {
    // A lost progress report changes nothing about the install.
  }
}

}  // namespace morvex::host
