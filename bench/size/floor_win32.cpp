// The floor of bench/size: the least a Win32 program that shows a page in WebView2 needs. A window,
// the built-in loader that finds the runtime, an environment, a controller and one page, built with
// the installer's toolchain and flags.
#include <windows.h>
// The SDK header wants the declarations of windows.h first.
#include <WebView2.h>

#include "shell/win32/com_handler.h"
#include "shell/win32/com_ptr.h"
#include "shell/win32/webview2_loader.h"

namespace {

using morvex::shell::win32::ComPtr;
using morvex::shell::win32::make_handler;
using morvex::shell::win32::WebView2Loader;

// Shared by the window procedure and the controller callback. It stays empty until that callback
// runs.
ComPtr<ICoreWebView2Controller> controller;

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // Size messages arrive while the window is being created and shown, before the controller
  // exists. They are skipped here, and the controller callback sets the first bounds itself.
  if (message == WM_SIZE && controller) {
    RECT bounds{};
    GetClientRect(window, &bounds);
    controller->put_Bounds(bounds);
  }
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
  // WebView2 needs a single-threaded apartment whose thread pumps messages.
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1;
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = window_procedure;
  window_class.hInstance = instance;
  window_class.lpszClassName = L"MorvexSizeFloor";
  RegisterClassW(&window_class);
  HWND window = CreateWindowW(L"MorvexSizeFloor", L"Floor", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                              CW_USEDEFAULT, 640, 480, nullptr, nullptr, instance, nullptr);
  if (!window) return 1;
  ShowWindow(window, show);

  const auto loader = WebView2Loader::load();
  if (!loader) return 1;
  // Both handlers are locals of WinMain, so they outlive the message loop that delivers their
  // callbacks. This one comes first because the environment handler captures it by reference.
  const auto controller_created =
      make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                   IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
          [window](HRESULT result, ICoreWebView2Controller* created) -> HRESULT {
            if (FAILED(result)) return result;
            // The callback only borrows its argument, so the global must hold its own reference
            // for the page to last.
            controller = ComPtr<ICoreWebView2Controller>::retain(created);
            RECT bounds{};
            GetClientRect(window, &bounds);
            controller->put_Bounds(bounds);
            ComPtr<ICoreWebView2> view;
            controller->get_CoreWebView2(view.put());
            return view->NavigateToString(L"<!doctype html><p>Hello</p>");
          });
  const auto environment_created =
      make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                   IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
          [window, &controller_created](HRESULT result,
                                        ICoreWebView2Environment* environment) -> HRESULT {
            if (FAILED(result)) return result;
            return environment->CreateCoreWebView2Controller(window, controller_created.get());
          });
  // Success here only means that creation has started. A later failure reaches the callbacks,
  // which return it and leave the window open without a page.
  if (FAILED(loader->create_environment(L"", environment_created.get()))) return 1;

  MSG message;
  // GetMessageW returns 0 for WM_QUIT and -1 on error, so a plain truth test would keep looping on
  // an error.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  // Without this the global would be released during static destruction, after WinMain and its
  // loader have gone.
  controller.reset();
  return 0;
}
