// Install progress as the page hears it: the install-progress event.
#pragma once

#include <string_view>

#include "contract/page_contract.h"
#include "core/install/progress.h"
#include "shell/app_handle.h"
#include "shell/json.h"

namespace morvex::host {

inline constexpr std::string_view kInstallProgressEvent = contract::event::InstallProgress::kName;

// division, phase, received, total: always all four, in this order.
shell::Json progress_json(const core::Progress& progress);

// Broadcasts each report to every page and native listener. Never waits and never fails.
class AppProgressEvents final : public core::ProgressSink {
 public:
  explicit AppProgressEvents(shell::AppHandle app) : app_(std::move(app)) {}
  void emit(const core::Progress& progress) noexcept override;

 private:
  shell::AppHandle app_;
};

}  // namespace morvex::host
