// On Windows the request to end comes with the end of the session. While an install runs, a hidden
// top-level window of the guard's own thread holds the session open with a reason the system
// shows; if the session ends anyway, network work stops and the window answers only once the
// install, its setup program included, is over and its download folder is gone.
#include <windows.h>

#include <chrono>
#include <memory>
#include <thread>

#include "base/io_error.h"
#include "base/message_window_win32.h"
#include "core/http/stop_request.h"
#include "host/termination.h"

namespace morvex::host {
namespace {

constexpr wchar_t kWindowClass[] = L"MorvexSessionGuard";
constexpr wchar_t kBlockReason[] = L"Installing Morvex apps\u2026";
constexpr UINT_PTR kBusyTimer = 1;
constexpr UINT kBusyCheckMs = 250;
constexpr auto kInstallCheckInterval = std::chrono::milliseconds(50);

struct SessionGuard {
  std::shared_ptr<const Busy> busy;
  bool blocking = false;

  // Called on the window's thread, which alone may set its window's reason.
  void follow_busy(HWND window) {
    const bool installing = busy->is_set();
    if (installing == blocking) return;
    blocking = installing ? ShutdownBlockReasonCreate(window, kBlockReason) != 0
                          : ShutdownBlockReasonDestroy(window) == 0;
  }
};

LRESULT handle_session_message(SessionGuard& guard, HWND window, UINT message, WPARAM wparam,
                               LPARAM lparam) {
  switch (message) {
    case WM_TIMER:
      guard.follow_busy(window);
      return 0;
    case WM_QUERYENDSESSION:
      guard.follow_busy(window);
      return guard.busy->is_set() ? FALSE : TRUE;
    case WM_ENDSESSION:
      if (wparam != FALSE) {
        core::request_stop();
        while (guard.busy->is_set())
          std::this_thread::sleep_for(kInstallCheckInterval);
      }
      return 0;
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

}  // namespace

struct TerminationGuard::State {
  SessionGuard guard;
  std::unique_ptr<base::MessageWindow> window;
};

TerminationGuard::TerminationGuard(std::unique_ptr<State> state) : state_(std::move(state)) {}
TerminationGuard::TerminationGuard(TerminationGuard&&) noexcept = default;
TerminationGuard& TerminationGuard::operator=(TerminationGuard&&) noexcept = default;
TerminationGuard::~TerminationGuard() = default;

std::expected<TerminationGuard, std::string> guard_termination(std::shared_ptr<const Busy> busy,
                                                               OnStop) {
  auto state = std::make_unique<TerminationGuard::State>();
  state->guard.busy = std::move(busy);
  SessionGuard* guard = &state->guard;
  auto window = base::MessageWindow::start({
      .class_name = kWindowClass,
      .title = L"",
      // Top-level, never shown: message-only windows hear nothing of the session's end.
      .kind = base::MessageWindow::Kind::hidden_top_level,
      .handler =
          [guard](HWND own, UINT message, WPARAM wparam, LPARAM lparam) {
            return handle_session_message(*guard, own, message, wparam, lparam);
          },
      .on_created = [](HWND own) { SetTimer(own, kBusyTimer, kBusyCheckMs, nullptr); },
  });
  if (!window) {
    return std::unexpected("cannot create the session guard window: " +
                           base::io_error_text(static_cast<int>(window.error())));
  }
  state->window = std::move(*window);
  return TerminationGuard(std::move(state));
}

}  // namespace morvex::host
