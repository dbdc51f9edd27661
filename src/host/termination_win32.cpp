// On Windows the request to end comes with the end of the session. While an install runs, a hidden
// top-level window of the guard's own thread holds the session open with a reason the system
// shows; if the session ends anyway, network work stops and the window answers only once the
// install, its setup program included, is over and its download folder is gone.
#include <windows.h>

#include <chrono>
#include <future>
#include <thread>

#include "base/io_error.h"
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

LRESULT CALLBACK session_guard_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* guard = reinterpret_cast<SessionGuard*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (guard != nullptr) {
    switch (message) {
      case WM_TIMER:
        guard->follow_busy(window);
        return 0;
      case WM_QUERYENDSESSION:
        guard->follow_busy(window);
        return guard->busy->is_set() ? FALSE : TRUE;
      case WM_ENDSESSION:
        if (wparam != FALSE) {
          core::request_stop();
          while (guard->busy->is_set())
            std::this_thread::sleep_for(kInstallCheckInterval);
        }
        return 0;
      default:
        break;
    }
  }
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

struct TerminationGuard::State {
  SessionGuard guard;
  HWND window = nullptr;
  DWORD create_error = 0;
  std::thread thread;

  ~State() {
    if (thread.joinable()) {
      PostMessageW(window, WM_CLOSE, 0, 0);
      thread.join();
    }
  }

  void serve(std::promise<HWND>& created) {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = session_guard_proc;
    window_class.hInstance = instance;
    window_class.lpszClassName = kWindowClass;
    RegisterClassExW(&window_class);
    // Top-level, never shown: message-only windows hear nothing of the session's end.
    const HWND own = CreateWindowExW(0, kWindowClass, L"", WS_OVERLAPPED, 0, 0, 0, 0, nullptr,
                                     nullptr, instance, nullptr);
    if (own == nullptr) create_error = GetLastError();
    if (own != nullptr) {
      SetWindowLongPtrW(own, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&guard));
      SetTimer(own, kBusyTimer, kBusyCheckMs, nullptr);
    }
    created.set_value(own);
    if (own == nullptr) return;
    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0)
      DispatchMessageW(&message);
  }
};

TerminationGuard::TerminationGuard(std::unique_ptr<State> state) : state_(std::move(state)) {}
TerminationGuard::TerminationGuard(TerminationGuard&&) noexcept = default;
TerminationGuard& TerminationGuard::operator=(TerminationGuard&&) noexcept = default;
TerminationGuard::~TerminationGuard() = default;

std::expected<TerminationGuard, std::string> guard_termination(std::shared_ptr<const Busy> busy) {
  auto state = std::make_unique<TerminationGuard::State>();
  state->guard.busy = std::move(busy);
  std::promise<HWND> created;
  auto window = created.get_future();
  TerminationGuard::State* raw = state.get();
  state->thread = std::thread([raw, &created] { raw->serve(created); });
  state->window = window.get();
  if (state->window == nullptr) {
    state->thread.join();
    return std::unexpected("cannot create the session guard window: " +
                           base::io_error_text(static_cast<int>(state->create_error)));
  }
  return TerminationGuard(std::move(state));
}

}  // namespace morvex::host
