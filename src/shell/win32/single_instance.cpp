// The running instance owns a named mutex and a message-only window, both named after the
// application identifier in the session's namespace. The mutex, not the window, decides who runs:
// a crashed owner leaves it abandoned, which the next start simply takes. A later start finds the
// window, lets the running instance take the foreground and hands over through WM_COPYDATA.
#include <windows.h>
// After windows.h, whose declarations it uses.
#include <shellapi.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "base/local_memory_win32.h"
#include "base/message_window_win32.h"
#include "base/wide_text_win32.h"
#include "shell/detail/single_instance.h"
#include "shell/win32/system_message.h"

namespace morvex::shell::win32 {
namespace {

using detail::InstanceGuard;
using detail::SecondStart;

constexpr wchar_t kWindowClass[] = L"MorvexSingleInstance";
// Marks our hand-over among whatever else WM_COPYDATA may bring.
constexpr ULONG_PTR kHandoverTag = 0x4D565831;
constexpr std::size_t kMaxHandoverBytes = 256 * 1024;

// Kernel object names take no backslash beyond the namespace's own.
std::wstring object_name(std::string_view identifier) {
  std::wstring name = morvex::base::to_wide(identifier);
  for (wchar_t& c : name) {
    if (c == L'\\') c = L'_';
  }
  return name;
}

LRESULT take_hand_over(const std::function<void(SecondStart)>& on_second_start, HWND window,
                       UINT message, WPARAM wparam, LPARAM lparam) {
  if (message != WM_COPYDATA) return DefWindowProcW(window, message, wparam, lparam);
  const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
  if (data == nullptr || data->dwData != kHandoverTag || data->cbData > kMaxHandoverBytes ||
      (data->cbData > 0 && data->lpData == nullptr)) {
    return FALSE;
  }
  auto start = detail::decode_second_start(
      std::string_view(static_cast<const char*>(data->lpData), data->cbData));
  if (!start) return FALSE;
  try {
    on_second_start(std::move(*start));
  } catch (...) {
    // A failed hand-on leaves the running instance as it was.
  }
  return TRUE;
}

enum class HandOver { Done, NoAnswer };

// Waits for the running instance's answer until the deadline: it may still be starting, with
// the mutex taken but no window to take hand-overs yet.
std::expected<HandOver, std::string> hand_over(const std::wstring& name, const SecondStart& start,
                                               std::chrono::steady_clock::time_point deadline) {
  const HWND running = FindWindowExW(HWND_MESSAGE, nullptr, kWindowClass, name.c_str());
  if (running == nullptr) return HandOver::NoAnswer;
  // Only the foreground process may give the foreground away, and this start is it; the running
  // instance brings its window to the front with this permission.
  DWORD running_process = 0;
  GetWindowThreadProcessId(running, &running_process);
  AllowSetForegroundWindow(running_process);

  std::string text = detail::encode_second_start(start);
  if (text.size() > kMaxHandoverBytes) return std::unexpected("the hand-over is too large");
  COPYDATASTRUCT data{};
  data.dwData = kHandoverTag;
  data.cbData = static_cast<DWORD>(text.size());
  data.lpData = text.data();
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  const UINT timeout_ms = static_cast<UINT>(std::max<std::int64_t>(left.count(), 100));
  DWORD_PTR accepted = FALSE;
  if (SendMessageTimeoutW(running, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                          SMTO_ABORTIFHUNG, timeout_ms, &accepted) == 0) {
    return HandOver::NoAnswer;
  }
  if (accepted != TRUE) return std::unexpected("the running instance refused the hand-over");
  return HandOver::Done;
}

struct ListeningWindow final : InstanceGuard::State {
  base::KernelHandle mutex;
  std::wstring name;
  std::function<void(SecondStart)> on_second_start;
  std::unique_ptr<base::MessageWindow> window;

  ~ListeningWindow() override {
    // The window goes first: a later start must not find it once the mutex is free.
    window.reset();
    if (mutex) ReleaseMutex(mutex.get());
  }

  // The window lives on a thread of its own, whose message loop takes the hand-overs.
  void listen(std::function<void(SecondStart)> callback) override {
    if (window) return;
    on_second_start = std::move(callback);
    auto made = base::MessageWindow::start({
        .class_name = kWindowClass,
        .title = name.c_str(),
        .kind = base::MessageWindow::Kind::message_only,
        .handler =
            [this](HWND own, UINT message, WPARAM wparam, LPARAM lparam) {
              return take_hand_over(on_second_start, own, message, wparam, lparam);
            },
        .on_created = {},
    });
    // Without its window the guard still holds the mutex: later starts wait, then fail, rather
    // than open a second window.
    if (made) window = std::move(*made);
  }
};

}  // namespace
}  // namespace morvex::shell::win32

// The single-instance guard of detail/single_instance.h on Windows.
namespace morvex::shell::detail {

std::expected<InstanceClaim, std::string> claim_instance(std::string_view identifier,
                                                         const SecondStart& this_start,
                                                         std::chrono::milliseconds wait) {
  auto state = std::make_unique<win32::ListeningWindow>();
  state->name = win32::object_name(identifier);
  // Local\: the session's namespace, which on an interactive desktop is the user's.
  state->mutex.reset(CreateMutexW(nullptr, FALSE, (L"Local\\" + state->name).c_str()));
  if (!state->mutex) {
    return std::unexpected(win32::describe_last_error("cannot create the instance mutex"));
  }

  // The mutex is free (or abandoned) once its owner has ended: then this start runs.
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    const DWORD waited = WaitForSingleObject(state->mutex.get(), 0);
    // Abandoned: its owner ended without letting go, and it is ours now.
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) break;
    if (waited == WAIT_FAILED) {
      return std::unexpected(win32::describe_last_error("cannot take the instance mutex"));
    }
    const auto handed = win32::hand_over(state->name, this_start, deadline);
    if (!handed) return std::unexpected(handed.error());
    if (*handed == win32::HandOver::Done) return HandedOver{};
    // Alive but silent all this time: its window is the user's, and this start has nothing to add.
    if (std::chrono::steady_clock::now() >= deadline) return HandedOver{};
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return InstanceGuard(std::move(state));
}

SecondStart current_start() {
  SecondStart start;
  int count = 0;
  const base::LocalMemory<wchar_t*> args(CommandLineToArgvW(GetCommandLineW(), &count));
  if (args) {
    for (int i = 0; i < count; ++i)
      start.args.push_back(morvex::base::to_utf8(args.get()[i]));
  }
  const DWORD length = GetCurrentDirectoryW(0, nullptr);
  if (length > 0) {
    std::wstring cwd(length, L'\0');
    const DWORD written = GetCurrentDirectoryW(length, cwd.data());
    cwd.resize(written < length ? written : 0);
    start.cwd = morvex::base::to_utf8(cwd);
  }
  return start;
}

}  // namespace morvex::shell::detail
