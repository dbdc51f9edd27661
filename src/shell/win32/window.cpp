// The native window: an undecorated frame that keeps the system's resize borders and shadow,
// per-monitor DPI, window states and the close guard.
#include "shell/win32/window.h"

#include <dwmapi.h>
#include <windowsx.h>

#include <algorithm>
#include <optional>

#include "base/wide_text_win32.h"
#include "shell/detail/runtime.h"
#include "shell/win32/main_thread.h"
#include "shell/win32/system_message.h"

namespace morvex::shell::win32 {
namespace {

constexpr wchar_t kClassName[] = L"MorvexShellWindow";
// The executable's first icon group.
constexpr WORD kAppIcon = 1;
constexpr int kLogicalDpi = USER_DEFAULT_SCREEN_DPI;
// Without a caption the top edge has no resize border outside the window, as the other three
// have. The web view leaves this many pixels of the client uncovered there to take its place; the
// frame extended into them draws the window's border line.
constexpr LONG kTopEdgePx = 1;

HICON load_icon(int size_metric_x, int size_metric_y) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  auto* icon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(kAppIcon), IMAGE_ICON,
                                             GetSystemMetrics(size_metric_x),
                                             GetSystemMetrics(size_metric_y), LR_DEFAULTCOLOR));
  return icon != nullptr ? icon : LoadIconW(nullptr, MAKEINTRESOURCEW(32512));  // IDI_APPLICATION
}

int scale(int logical, UINT dpi) {
  return MulDiv(logical, static_cast<int>(dpi), kLogicalDpi);
}

int unscale(LONG physical, UINT dpi) {
  return MulDiv(physical, kLogicalDpi, static_cast<int>(dpi));
}

// A screen point as mouse messages carry it in their LPARAM.
LPARAM screen_point(POINT point) {
  const auto x = static_cast<WORD>(static_cast<SHORT>(point.x));
  const auto y = static_cast<WORD>(static_cast<SHORT>(point.y));
  return static_cast<LPARAM>((static_cast<DWORD>(y) << 16) | x);
}

}  // namespace

std::expected<void, std::string> WebView2Window::register_class() {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = window_proc;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.hIcon = load_icon(SM_CXICON, SM_CYICON);
  window_class.hIconSm = load_icon(SM_CXSMICON, SM_CYSMICON);
  window_class.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  window_class.lpszClassName = kClassName;
  if (RegisterClassExW(&window_class) == 0) {
    return std::unexpected(describe_last_error("cannot register the window class"));
  }
  return {};
}

WebView2Window::WebView2Window(AppHandle app, const WindowConfig& config)
    : WebView(std::move(app), config.label, config.start_path),
      min_size_{config.min_width, config.min_height},
      decorations_(config.decorations) {}

WebView2Window::~WebView2Window() {
  if (hwnd_ != nullptr) {
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
  }
}

std::expected<std::shared_ptr<WebView2Window>, std::string> WebView2Window::open(
    const AppHandle& app, const WindowConfig& config) {
  std::shared_ptr<WebView2Window> window(new WebView2Window(app, config));
  DWORD style = WS_OVERLAPPEDWINDOW;
  if (!config.resizable) style &= ~static_cast<DWORD>(WS_THICKFRAME | WS_MAXIMIZEBOX);
  // window_proc keeps the handle in hwnd_ from WM_NCCREATE on.
  if (CreateWindowExW(0, kClassName, base::to_wide(config.title).c_str(), style, CW_USEDEFAULT,
                      CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                      GetModuleHandleW(nullptr), window.get()) == nullptr) {
    return std::unexpected(describe_last_error("cannot create the window"));
  }
  const HWND hwnd = window->hwnd_;

  // The configured size is the client area in logical pixels, at the DPI of the monitor the
  // window opens on.
  const UINT dpi = GetDpiForWindow(hwnd);
  const RECT borders = window->frame_borders();
  const int width = scale(config.width, dpi) + borders.left + borders.right;
  const int height = scale(config.height, dpi) + borders.top + borders.bottom;
  RECT placed{};
  GetWindowRect(hwnd, &placed);
  int x = placed.left;
  int y = placed.top;
  if (config.centered) {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTOPRIMARY), &monitor);
    const RECT& work = monitor.rcWork;
    x = work.left + (work.right - work.left - width) / 2;
    y = work.top + (work.bottom - work.top - height) / 2;
  }
  SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
  if (!config.decorations) {
    // The system's shadow needs a frame; one pixel of it, at the top, is enough.
    const MARGINS margins{0, 0, kTopEdgePx, 0};
    DwmExtendFrameIntoClientArea(hwnd, &margins);
  }

  detail::runtime_of(app).add_window(window);
  ShowWindow(hwnd, SW_SHOWNORMAL);
  SetForegroundWindow(hwnd);
  return window;
}

LRESULT CALLBACK WebView2Window::window_proc(HWND hwnd, UINT message, WPARAM wparam,
                                             LPARAM lparam) {
  WebView2Window* self = nullptr;
  if (message == WM_NCCREATE) {
    self = static_cast<WebView2Window*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    self->hwnd_ = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  } else {
    self = reinterpret_cast<WebView2Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  }
  // WM_GETMINMAXINFO comes even before WM_NCCREATE.
  if (self == nullptr) return DefWindowProcW(hwnd, message, wparam, lparam);
  try {
    return self->handle(message, wparam, lparam);
  } catch (...) {
    // No exception may cross into the system's code.
    return DefWindowProcW(hwnd, message, wparam, lparam);
  }
}

LRESULT WebView2Window::handle(UINT message, WPARAM wparam, LPARAM lparam) {
  // WM_NCDESTROY lets go of hwnd_ before the default handling.
  const HWND hwnd = hwnd_;
  if (const auto answer = handle_frame(message, wparam, lparam)) return *answer;
  if (const auto answer = handle_web_view(message, wparam)) return *answer;
  if (const auto answer = handle_lifetime(message)) return *answer;
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

// The frame: its size and borders, where the mouse may resize it, and the monitor's DPI.
std::optional<LRESULT> WebView2Window::handle_frame(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_NCCALCSIZE:
      return on_nccalcsize(wparam, lparam);
    case WM_NCHITTEST:
      return on_nchittest(wparam, lparam);
    case WM_GETMINMAXINFO:
      on_getminmaxinfo(reinterpret_cast<MINMAXINFO*>(lparam));
      return 0;
    case WM_SIZE:
      on_size(wparam);
      return 0;
    case WM_DPICHANGED:
      on_dpichanged(*reinterpret_cast<const RECT*>(lparam));
      return 0;
    default:
      return std::nullopt;
  }
}

// What the web view in the window needs to hear: moves, focus and the retry of its creation.
std::optional<LRESULT> WebView2Window::handle_web_view(UINT message, WPARAM wparam) {
  switch (message) {
    case WM_MOVE:
    case WM_MOVING:
      // The web view places its own popups (a select's list) from the window's position.
      if (controller()) controller()->NotifyParentWindowPositionChanged();
      return std::nullopt;
    case WM_SETFOCUS:
      focus_page();
      return 0;
    case WM_ACTIVATE:
      // The web view's own window lives in the browser process and does not get the keys back
      // by itself when this window is activated again (taskbar, Alt+Tab, a second start).
      // Minimized (the high word set), there is nothing to type into.
      if (LOWORD(wparam) != WA_INACTIVE && HIWORD(wparam) == 0 && controller()) {
        focus_page();
        return 0;
      }
      return std::nullopt;
    case WM_TIMER:
      if (wparam != kRetryTimer) return std::nullopt;
      KillTimer(hwnd_, kRetryTimer);
      create_environment();
      return 0;
    default:
      return std::nullopt;
  }
}

// Painting, the close guard and the end of the native window.
std::optional<LRESULT> WebView2Window::handle_lifetime(UINT message) {
  switch (message) {
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      on_paint();
      return 0;
    case WM_CLOSE:
      on_close();
      return 0;
    case WM_DESTROY:
      on_destroy();
      return 0;
    case WM_NCDESTROY:
      SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
      hwnd_ = nullptr;
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

void WebView2Window::on_dpichanged(const RECT& suggested) {
  SetWindowPos(hwnd_, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
               suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

RECT WebView2Window::frame_borders() const {
  if (fullscreen_) return RECT{};
  RECT frame{};
  AdjustWindowRectExForDpi(&frame, static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_STYLE)), FALSE,
                           0, GetDpiForWindow(hwnd_));
  RECT borders{-frame.left, -frame.top, frame.right, frame.bottom};
  // Our own frame has no caption and no top border.
  if (!decorations_) borders.top = 0;
  return borders;
}

LRESULT WebView2Window::on_nccalcsize(WPARAM wparam, LPARAM lparam) {
  if (wparam == FALSE || decorations_) {
    return DefWindowProcW(hwnd_, WM_NCCALCSIZE, wparam, lparam);
  }
  if (fullscreen_) return 0;  // the whole window is client
  // The side and bottom borders stay non-client: they are the system's resize borders, drawn
  // invisible outside the window. The caption becomes client, for the page to draw.
  RECT& client = reinterpret_cast<NCCALCSIZE_PARAMS*>(lparam)->rgrc[0];
  const RECT borders = frame_borders();
  client.left += borders.left;
  client.right -= borders.right;
  client.bottom -= borders.bottom;
  // A maximized window hangs its borders over the monitor's edges, the top one too.
  if (IsZoomed(hwnd_)) client.top += borders.bottom;
  return 0;
}

LRESULT WebView2Window::on_nchittest(WPARAM wparam, LPARAM lparam) {
  if (!draws_own_frame()) return DefWindowProcW(hwnd_, WM_NCHITTEST, wparam, lparam);
  const POINT point{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
  RECT client{};
  GetClientRect(hwnd_, &client);
  MapWindowPoints(hwnd_, nullptr, reinterpret_cast<POINT*>(&client), 2);
  // Outside the client: the side and bottom resize borders, which the system knows.
  if (PtInRect(&client, point) == FALSE) return DefWindowProcW(hwnd_, WM_NCHITTEST, wparam, lparam);

  const bool resizable = (GetWindowLongPtrW(hwnd_, GWL_STYLE) & WS_THICKFRAME) != 0;
  if (!resizable || IsZoomed(hwnd_) || point.y >= client.top + kTopEdgePx) return HTCLIENT;
  const LONG corner = frame_borders().bottom * 2;
  if (point.x < client.left + corner) return HTTOPLEFT;
  if (point.x >= client.right - corner) return HTTOPRIGHT;
  return HTTOP;
}

void WebView2Window::on_getminmaxinfo(MINMAXINFO* info) const {
  if (min_size_.width <= 0 && min_size_.height <= 0) return;
  const UINT dpi = GetDpiForWindow(hwnd_);
  const RECT borders = frame_borders();
  info->ptMinTrackSize.x = std::max<LONG>(
      info->ptMinTrackSize.x, scale(min_size_.width, dpi) + borders.left + borders.right);
  info->ptMinTrackSize.y = std::max<LONG>(
      info->ptMinTrackSize.y, scale(min_size_.height, dpi) + borders.top + borders.bottom);
}

RECT WebView2Window::web_view_bounds() const {
  RECT bounds{};
  GetClientRect(hwnd_, &bounds);
  const bool resizable = (GetWindowLongPtrW(hwnd_, GWL_STYLE) & WS_THICKFRAME) != 0;
  if (draws_own_frame() && resizable && !IsZoomed(hwnd_)) {
    bounds.top = std::min(bounds.top + kTopEdgePx, bounds.bottom);
  }
  return bounds;
}

void WebView2Window::on_size(WPARAM kind) {
  // A hidden web view stops rendering, which the runtime's guidance recommends for a minimized
  // window. It keeps its size for the page.
  ICoreWebView2Controller* const web_view = controller();
  if (web_view) web_view->put_IsVisible(kind == SIZE_MINIMIZED ? FALSE : TRUE);
  if (kind == SIZE_MINIMIZED) return;
  if (web_view) web_view->put_Bounds(web_view_bounds());
  RECT client{};
  GetClientRect(hwnd_, &client);
  const UINT dpi = GetDpiForWindow(hwnd_);
  report_shown(detail::Shown{
      {unscale(client.right - client.left, dpi), unscale(client.bottom - client.top, dpi)},
      kind == SIZE_MAXIMIZED,
      fullscreen_});
}

void WebView2Window::on_paint() {
  PAINTSTRUCT paint{};
  const HDC dc = BeginPaint(hwnd_, &paint);
  // Until the web view covers it, the client shows the system's window colour; the uncovered top
  // edge stays black, which is where the extended frame shows through.
  FillRect(dc, &paint.rcPaint, GetSysColorBrush(COLOR_WINDOW));
  RECT edge{};
  GetClientRect(hwnd_, &edge);
  edge.bottom = web_view_bounds().top;
  if (edge.bottom > edge.top) FillRect(dc, &edge, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  EndPaint(hwnd_, &paint);
}

void WebView2Window::on_close() {
  if (close_allowed()) DestroyWindow(hwnd_);
}

void WebView2Window::on_destroy() {
  KillTimer(hwnd_, kRetryTimer);
  close_web_view();
  if (finish_destroy()) PostQuitMessage(0);
}

void WebView2Window::close() {
  // Through the message loop, as the system's close request comes: the page's request is still
  // being answered, and the window may be destroyed by it.
  if (!destroyed() && hwnd_ != nullptr) PostMessageW(hwnd_, WM_CLOSE, 0, 0);
}

void WebView2Window::minimize() {
  if (hwnd_ != nullptr) ShowWindow(hwnd_, SW_MINIMIZE);
}

void WebView2Window::toggle_maximize() {
  if (hwnd_ != nullptr) ShowWindow(hwnd_, IsZoomed(hwnd_) ? SW_RESTORE : SW_MAXIMIZE);
}

bool WebView2Window::is_maximized() const {
  return hwnd_ != nullptr && IsZoomed(hwnd_) != FALSE;
}

std::expected<void, std::string> WebView2Window::start_dragging() {
  const int primary = GetSystemMetrics(SM_SWAPBUTTON) != 0 ? VK_RBUTTON : VK_LBUTTON;
  if (hwnd_ == nullptr || GetAsyncKeyState(primary) >= 0) {
    return std::unexpected("no mouse button is held down in the window");
  }
  if (fullscreen_) return {};
  // The move loop is modal; it runs from the message loop, not inside the web view's callback
  // that is answering the page.
  post_to_main([weak = weak_as<WebView2Window>()] {
    const auto self = weak.lock();
    if (!self || self->destroyed() || self->hwnd_ == nullptr) return;
    POINT cursor{};
    GetCursorPos(&cursor);
    // The press the page saw belongs to the web view, which holds the mouse capture.
    ReleaseCapture();
    SendMessageW(self->hwnd_, WM_NCLBUTTONDOWN, HTCAPTION, screen_point(cursor));
  });
  return {};
}

void WebView2Window::set_fullscreen(bool fullscreen) {
  if (hwnd_ == nullptr || fullscreen == fullscreen_) return;
  if (fullscreen) {
    windowed_style_ = GetWindowLongPtrW(hwnd_, GWL_STYLE);
    windowed_placement_.length = sizeof windowed_placement_;
    GetWindowPlacement(hwnd_, &windowed_placement_);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST), &monitor);
    fullscreen_ = true;
    SetWindowLongPtrW(hwnd_, GWL_STYLE, (windowed_style_ & ~WS_OVERLAPPEDWINDOW) | WS_POPUP);
    const RECT& area = monitor.rcMonitor;
    SetWindowPos(hwnd_, HWND_TOP, area.left, area.top, area.right - area.left,
                 area.bottom - area.top, SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
  } else {
    fullscreen_ = false;
    SetWindowLongPtrW(hwnd_, GWL_STYLE, windowed_style_);
    SetWindowPlacement(hwnd_, &windowed_placement_);
    SetWindowPos(hwnd_, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
  }
}

void WebView2Window::set_focus() {
  if (hwnd_ == nullptr) return;
  // A minimized window comes back first: brought to the front, it would stay a taskbar button.
  if (IsIconic(hwnd_) != FALSE) ShowWindow(hwnd_, SW_RESTORE);
  // The second start allowed this process to take the foreground.
  SetForegroundWindow(hwnd_);
}

}  // namespace morvex::shell::win32
