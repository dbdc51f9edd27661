/*
 * Runs a window on a thread of its own and passes its messages to the caller's handler. A window
 * belongs to the thread that creates it, so start launches the thread and waits on a promise until
 * run has made the window or failed. procedure finds the object again through the window's user
 * data. The destructor posts WM_CLOSE and joins, which returns only if the handler lets WM_CLOSE
 * reach DefWindowProcW or destroys the window itself.
 */
#include "base/message_window_win32.h"

#include <utility>

namespace morvex::base {

MessageWindow::MessageWindow(Options options) : options_(std::move(options)) {}

std::expected<std::unique_ptr<MessageWindow>, DWORD> MessageWindow::start(Options options) {
  std::unique_ptr<MessageWindow> made(new MessageWindow(std::move(options)));
  std::promise<std::pair<HWND, DWORD>> created;
  auto window = created.get_future();
  // The object stays at this address when the unique_ptr is moved to the caller, so the thread and
  // the window can keep the pointer.
  MessageWindow* raw = made.get();
  made->thread_ = std::thread([raw, &created] { raw->run(created); });
  const auto [own, error] = window.get();
  if (own == nullptr) {
    // Joined here, so that the destructor of made finds no thread to stop.
    made->thread_.join();
    return std::unexpected(error);
  }
  made->window_ = own;
  return made;
}

MessageWindow::~MessageWindow() {
  if (thread_.joinable()) {
    // Posted, because DestroyWindow works only on the thread that made the window.
    PostMessageW(window_, WM_CLOSE, 0, 0);
    thread_.join();
  }
}

void MessageWindow::run(std::promise<std::pair<HWND, DWORD>>& created) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = instance;
  window_class.lpszClassName = options_.class_name;
  // A second window of the class in the same process finds it registered already.
  RegisterClassExW(&window_class);
  const bool message_only = options_.kind == Kind::message_only;
  const HWND own =
      CreateWindowExW(0, options_.class_name, options_.title, message_only ? 0 : WS_OVERLAPPED, 0,
                      0, 0, 0, message_only ? HWND_MESSAGE : nullptr, nullptr, instance, nullptr);
  if (own == nullptr) {
    created.set_value({nullptr, GetLastError()});
    return;
  }
  SetWindowLongPtrW(own, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  if (options_.on_created) options_.on_created(own);
  // Announced after on_created has returned, so start does not hand out a half-prepared window.
  created.set_value({own, 0});
  MSG message{};
  while (GetMessageW(&message, nullptr, 0, 0) > 0)
    DispatchMessageW(&message);
}

LRESULT CALLBACK MessageWindow::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_DESTROY) {
    // Makes GetMessageW return 0 and so ends the loop in run; the handler does not see WM_DESTROY.
    PostQuitMessage(0);
    return 0;
  }
  const auto* owner =
      reinterpret_cast<const MessageWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // Messages sent during CreateWindowExW arrive before run has stored the owner.
  if (owner == nullptr) return DefWindowProcW(window, message, wparam, lparam);
  return owner->options_.handler(window, message, wparam, lparam);
}

}  // namespace morvex::base
