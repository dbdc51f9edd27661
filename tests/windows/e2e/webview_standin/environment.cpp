/*
 * Answers the host's requests to the environment: a controller is made later, on the UI thread,
 * and handed to the completion handler, while a response object is made and returned within the
 * call itself.
 */
#include "tests/windows/e2e/webview_standin/environment.h"

#include "tests/windows/e2e/webview_standin/control_channel.h"
#include "tests/windows/e2e/webview_standin/controller.h"
#include "tests/windows/e2e/webview_standin/text.h"
#include "tests/windows/e2e/webview_standin/ui_thread.h"
#include "tests/windows/e2e/webview_standin/web_resource.h"

namespace standin {

HRESULT Environment::CreateCoreWebView2Controller(
    HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
  if (handler == nullptr) return E_POINTER;
  if (!browser_->running) return closed_object_error();
  if (IsWindow(parent) == FALSE) return E_INVALIDARG;
  report({{"type", "controller_requested"}});
  // The handler is retained because the task outlives this call. The browser record is passed on
  // as a shared pointer, so the controller sees the same running flag as the environment.
  post_to_ui(
      [handler = Ref<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>::retain(handler),
       parent, browser = browser_] {
        const auto controller = make_object<Controller>(parent, browser);
        handler->Invoke(S_OK, controller.get());
      });
  return S_OK;
}

HRESULT Environment::CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason,
                                               LPCWSTR headers,
                                               ICoreWebView2WebResourceResponse** response) {
  if (response == nullptr) return E_POINTER;
  // A null reason or null headers become empty strings here.
  const auto made = make_object<WebResourceResponse>(content, status, argument_text(reason),
                                                     argument_text(headers));
  return give(made, response);
}

}  // namespace standin
