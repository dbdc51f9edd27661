#include "host/commands.h"

#include <memory>
#include <type_traits>
#include <utility>

#include "host/busy.h"
#include "host/command_args.h"
#include "host/progress_events.h"
#include "core/install/install_lock.h"
#include "shell/app_handle.h"

namespace morvex::host {
namespace {

using shell::CommandCall;
using shell::JobOutcome;
using Work = std::shared_ptr<const ReleaseWork>;

constexpr std::string_view kPreviewPackage = "preview_package";
constexpr std::string_view kInstallPackage = "install_package";

// The three ways a blocking job ends, as the page hears them: it aborted, it failed, or it gave a
// result that resolve() turns into the answer.
template <class T, class Resolve>
void answer(CommandCall call, JobOutcome<std::expected<T, std::string>> outcome, Resolve resolve) {
  if (!outcome) {
    std::move(call).reject(outcome.error().description);
  } else if (!*outcome) {
    std::move(call).reject(outcome->error());
  } else if constexpr (std::is_void_v<T>) {
    std::move(call).resolve(resolve());
  } else {
    std::move(call).resolve(resolve(**outcome));
  }
}

// On the command executor from here on: decode, hand the work to the pool, answer when it ends.

void preview_package(CommandCall call, Work work) {
  auto division = string_arg(call.args(), "division", kPreviewPackage);
  if (!division) {
    std::move(call).reject(division.error());
    return;
  }
  const shell::AppHandle app = call.app();
  app.spawn_blocking(
      [work = std::move(work), division = std::move(*division)] { return work->preview(division); },
      [call =
           std::move(call)](JobOutcome<std::expected<core::Package, std::string>> outcome) mutable {
        answer(std::move(call), std::move(outcome), package_json);
      });
}

void install_package(CommandCall call, Work work) {
  // The application handle comes with the call; then the members, in this order.
  auto division = string_arg(call.args(), "division", kInstallPackage);
  if (!division) {
    std::move(call).reject(division.error());
    return;
  }
  auto sha256 = string_arg(call.args(), "sha256", kInstallPackage);
  if (!sha256) {
    std::move(call).reject(sha256.error());
    return;
  }

  const shell::AppHandle app = call.app();
  auto lease = BusyLease::take(app.state<Busy>());
  if (!lease) {
    std::move(call).reject(kInstallRunningText);
    return;
  }
  app.spawn_blocking(
      [work = std::move(work), app, division = std::move(*division),
       sha256 = std::move(*sha256)]() -> std::expected<void, std::string> {
        // Held on this thread for the whole install and let go when the job returns, before the
        // answer: other processes of the user install only once this one has finished.
        auto lock = core::InstallLock::try_take();
        if (!lock) return std::unexpected(lock.error());
        if (!*lock) return std::unexpected(std::string(kOtherInstallRunningText));
        AppProgressEvents events(app);
        return work->install(events, division, sha256);
      },
      [call = std::move(call),
       lease = std::move(*lease)](JobOutcome<std::expected<void, std::string>> outcome) mutable {
        // Given back before the page hears the answer, so its next install is accepted.
        lease.release();
        answer(std::move(call), std::move(outcome), [] { return shell::Json(nullptr); });
      });
}

}  // namespace

shell::InvokeHandler command_handler(ReleaseWork work) {
  return [work = std::make_shared<const ReleaseWork>(std::move(work))](CommandCall& call) {
    void (*command)(CommandCall, Work) = nullptr;
    if (call.name() == kPreviewPackage) {
      command = preview_package;
    } else if (call.name() == kInstallPackage) {
      command = install_package;
    } else {
      return false;
    }
    const shell::AppHandle app = call.app();
    app.run_async(
        [command, work, call = std::move(call)]() mutable { command(std::move(call), work); });
    return true;
  };
}

shell::Json package_json(const core::Package& package) {
  return shell::Json{{"division", package.division},
                     {"target", package.target},
                     {"version", package.version},
                     {"bytes", package.bytes},
                     {"sha256", package.sha256}};
}

}  // namespace morvex::host
