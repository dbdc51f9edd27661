// A top-level Win32 window holding the app's WebView2 web view.
#pragma once

#include <windows.h>
// The SDK header wants the declarations of windows.h first.
#include <WebView2.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "../app_handle.h"
#include "../config.h"
#include "../responder.h"
#include "../window.h"
#include "com_ptr.h"
#include "page_server.h"

namespace morvex::shell::win32 {

class Win32ShellWindow final : public WindowBackend,
                               public std::enable_shared_from_this<Win32ShellWindow> {
 public:
  // Once per process, before the first window.
  static std::expected<void, std::string> register_class();

  // Creates the window at its configured size, centred if so configured, and shows it. The web
  // view follows with attach_web_view.
  static std::expected<std::shared_ptr<Win32ShellWindow>, std::string> open(
      const AppHandle& app, const WindowConfig& config);
  ~Win32ShellWindow() override;

  // Creates the web view in the window and loads the start page. A failure takes the shell's
  // failure path.
  void create_web_view(ICoreWebView2Environment* environment);

  const std::string& label() const override { return label_; }
  void deliver(const std::string& event, const std::string& payload_json) override;

  void close() override;
  void minimize() override;
  void toggle_maximize() override;
  std::expected<void, std::string> start_dragging() override;
  void set_fullscreen(bool fullscreen) override;
  bool is_fullscreen() const override { return fullscreen_; }
  bool is_maximized() const override;
  void set_focus() override;

 private:
  struct Shown {
    WindowSize size;
    bool maximized = false;
    bool fullscreen = false;
    bool operator==(const Shown& other) const {
      return size.width == other.size.width && size.height == other.size.height &&
             maximized == other.maximized && fullscreen == other.fullscreen;
    }
  };

  Win32ShellWindow(AppHandle app, const WindowConfig& config);

  // The native window (win32_window.cpp).
  static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
  bool draws_own_frame() const { return !decorations_ && !fullscreen_; }
  RECT frame_borders() const;
  LRESULT on_nccalcsize(WPARAM wparam, LPARAM lparam);
  LRESULT on_nchittest(WPARAM wparam, LPARAM lparam);
  void on_getminmaxinfo(MINMAXINFO* info) const;
  void on_size(WPARAM kind);
  void on_close();
  void on_destroy();
  void on_paint();
  RECT web_view_bounds() const;

  // The web view in it (win32_web_view.cpp).
  void attach_web_view(ComPtr<ICoreWebView2Controller> controller);
  void handle_web_message(ICoreWebView2WebMessageReceivedEventArgs* args);
  Responder page_responder(std::uint64_t call);

  AppHandle app_;
  std::string label_;
  std::string start_path_;
  WindowSize min_size_;
  bool decorations_;
  HWND hwnd_ = nullptr;
  std::optional<PageServer> page_server_;
  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> web_view_;
  // Counts the documents the web view has loaded, so an answer meant for a page that has gone
  // never reaches its successor.
  std::uint64_t document_ = 0;
  Shown shown_;
  bool fullscreen_ = false;
  LONG_PTR windowed_style_ = 0;
  WINDOWPLACEMENT windowed_placement_{};
  bool destroyed_ = false;
};

}  // namespace morvex::shell::win32
