// The runtime's entry point, which the shell's loader finds in EmbeddedBrowserWebView.dll and calls
// on its UI thread.
#include <windows.h>
// The SDK header wants the declarations of windows.h first.
#include <WebView2.h>

#include "tests/windows/e2e/webview_standin/commands.h"
#include "tests/windows/e2e/webview_standin/control_channel.h"
#include "tests/windows/e2e/webview_standin/environment.h"
#include "tests/windows/e2e/webview_standin/text.h"
#include "tests/windows/e2e/webview_standin/ui_thread.h"

// The order of steps matters: the message window comes first because post_to_ui drops tasks while
// there is none, and the channel must be connected before the first report. Success here means
// only that the environment is on its way; the handler gets it later, from the message loop.
extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE
    CreateWebViewEnvironmentWithOptionsInternal(
        bool check_running_instance, int runtime_type, PCWSTR user_data_folder,
        IUnknown* environment_options,
        ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  using namespace standin;
  // No C++ exception may cross this C entry point into the loader, so any throw becomes
  // E_UNEXPECTED.
  try {
    if (handler == nullptr) return E_POINTER;
    if (!start_ui_thread()) return HRESULT_FROM_WIN32(GetLastError());
    const std::string failure = connect_control_channel(run_command);
    // An empty text means connected; otherwise it says what went wrong.
    if (!failure.empty()) {
      OutputDebugStringA(("webview stand-in: " + failure + "\n").c_str());
      return HRESULT_FROM_WIN32(ERROR_CONNECTION_REFUSED);
    }
    report({{"type", "environment"},
            {"check_running_instance", check_running_instance},
            {"runtime_type", runtime_type},
            {"user_data_folder", morvex::base::to_utf8(argument_text(user_data_folder))},
            {"options", environment_options != nullptr}});
    // The task owns both handler and environment until it has run; after that, the environment
    // lives on through the references the host took.
    post_to_ui(
        [handler = Ref<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>::retain(handler),
         environment = make_object<Environment>()] { handler->Invoke(S_OK, environment.get()); });
    return S_OK;
  } catch (...) {
    return E_UNEXPECTED;
  }
}
