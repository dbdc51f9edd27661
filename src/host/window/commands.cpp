#include "host/window/commands.h"

#include <algorithm>
#include <memory>
#include <type_traits>
#include <utility>

#include "contract/page_contract.h"
#include "core/install/install_lock.h"
#include "core/manifest/divisions.h"
#include "host/busy.h"
#include "host/window/command_args.h"
#include "host/window/progress_events.h"
#include "shell/app_handle.h"

namespace morvex::host {
namespace {

using shell::CommandCall;
using shell::JobOutcome;
using Work = std::shared_ptr<const ReleaseWork>;
using Preview = contract::command::PreviewPackage;
using Install = contract::command::InstallPackage;
using PackageMembers = contract::record::Package;

// The core checks divisions against its own list; the page offers the contract's.
static_assert(std::ranges::equal(core::kDivisions, contract::kDivisionIdValues),
              "core::kDivisions and the DivisionId of contract/page.json differ");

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

void run(Preview, CommandCall call, Work work) {
  auto division = string_arg(call.args(), Preview::kDivision, Preview::kName);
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

void run(Install, CommandCall call, Work work) {
  // The application handle comes with the call; then the members, in this order.
  auto division = string_arg(call.args(), Install::kDivision, Install::kName);
  if (!division) {
    std::move(call).reject(division.error());
    return;
  }
  auto sha256 = string_arg(call.args(), Install::kSha256, Install::kName);
  if (!sha256) {
    std::move(call).reject(sha256.error());
    return;
  }

  const shell::AppHandle app = call.app();
  const auto busy = app.state<Busy>();
  if (!busy) {
    std::move(call).reject(busy.error());
    return;
  }
  auto lease = BusyLease::take(*busy);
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
    // Every command of the contract needs a run() overload here, or this does not compile.
    return contract::dispatch(call.name(), [&](auto command) {
      const shell::AppHandle app = call.app();
      app.run_async([command, work, call = std::move(call)]() mutable {
        run(command, std::move(call), work);
      });
    });
  };
}

shell::Json package_json(const core::Package& package) {
  static_assert(PackageMembers::kMembers.size() == 5,
                "package_json writes every member of Package");
  return shell::Json{{PackageMembers::kDivision, package.division},
                     {PackageMembers::kTarget, package.target},
                     {PackageMembers::kVersion, package.version},
                     {PackageMembers::kBytes, package.bytes},
                     {PackageMembers::kSha256, package.sha256}};
}

}  // namespace morvex::host
