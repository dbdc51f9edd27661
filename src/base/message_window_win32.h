// A hidden window with a thread of its own whose message loop hands each message to a handler:
// how a background part of the process hears from other processes and from the system.
#pragma once

#include <windows.h>

#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <utility>

namespace morvex::base {

class MessageWindow {
 public:
  // Runs on the window's thread; answers what it does not handle with DefWindowProcW.
  using Handler = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>;
  // Message-only windows are found with FindWindowExW(HWND_MESSAGE, ...) but hear no broadcasts;
  // a top-level window that is never shown hears them (the end of the session among them).
  enum class Kind { message_only, hidden_top_level };

  struct Options {
    const wchar_t* class_name;
    const wchar_t* title;
    Kind kind;
    Handler handler;
    // Runs on the window's thread once the window exists, before its first message.
    std::function<void(HWND)> on_created;
  };

  // The Windows error code when the window cannot be made.
  static std::expected<std::unique_ptr<MessageWindow>, DWORD> start(Options options);

  MessageWindow(const MessageWindow&) = delete;
  MessageWindow& operator=(const MessageWindow&) = delete;
  // Closes the window and waits for its thread.
  ~MessageWindow();

  HWND window() const { return window_; }

 private:
  explicit MessageWindow(Options options);
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  // Makes the window, says so through created (the window, or null and the error code), then
  // runs the message loop until the window is closed.
  void run(std::promise<std::pair<HWND, DWORD>>& created);

  Options options_;
  HWND window_ = nullptr;
  std::thread thread_;
};

}  // namespace morvex::base
