// Looks at and acts on the installer's window from another Windows program in the same Wine
// session, as the system would.
//
//   window_tool close   posts WM_CLOSE to the window, as the taskbar's Close does
//   window_tool state   prints {"found", "visible", "minimized", "window": [l, t, r, b],
//                       "client": [width, height]} of the window
// Exits with 1 when no such window exists.
#include <windows.h>

#include <cstdio>
#include <string_view>

namespace {

constexpr wchar_t kClassName[] = L"MorvexShellWindow";
constexpr wchar_t kTitle[] = L"Morvex Installer";

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: window_tool close|state\n");
    return 2;
  }
  const HWND window = FindWindowW(kClassName, kTitle);
  const std::wstring_view action = argv[1];
  if (window == nullptr) {
    std::printf("{\"found\":false}\n");
    return 1;
  }
  if (action == L"close") {
    return PostMessageW(window, WM_CLOSE, 0, 0) != FALSE ? 0 : 1;
  }
  if (action == L"state") {
    RECT frame{};
    RECT client{};
    GetWindowRect(window, &frame);
    GetClientRect(window, &client);
    std::printf(
        "{\"found\":true,\"visible\":%s,\"minimized\":%s,\"window\":[%ld,%ld,%ld,%ld],"
        "\"client\":[%ld,%ld]}\n",
        IsWindowVisible(window) != FALSE ? "true" : "false",
        IsIconic(window) != FALSE ? "true" : "false", frame.left, frame.top, frame.right,
        frame.bottom, client.right - client.left, client.bottom - client.top);
    return 0;
  }
  std::fprintf(stderr, "window_tool: unknown action\n");
  return 2;
}
