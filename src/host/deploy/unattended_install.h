// The unattended install of several apps: each app's release is verified and its package fetched
// in table order on one thread while, on the calling thread, the setup programs of the apps already
// fetched run one at a time, in table order. A failed app does not stop the others. Once a stop
// is requested, fetching ends, no further setup starts, a running one is let finish, and every
// download folder is removed.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host/deploy/app_outcome.h"
#include "core/install/progress.h"
#include "core/install/journal.h"
#include "core/install/catalog.h"

namespace morvex::host {

// Called as each app ends, from either thread.
using OutcomeListener = std::function<void(const AppOutcome&)>;

std::vector<AppOutcome> install_unattended(const std::vector<std::string>& divisions,
                                           const core::ReleaseSource& source, core::Journal& journal,
                                           core::ProgressSink& events, const OutcomeListener& ended);

}  // namespace morvex::host
