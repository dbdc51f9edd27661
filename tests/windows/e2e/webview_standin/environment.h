// ICoreWebView2Environment: makes the web view's controllers and the responses the host answers
// resource requests with.
#pragma once

#include <memory>

#include "tests/windows/e2e/webview_standin/browser_process.h"
#include "tests/windows/e2e/webview_standin/com_object.h"
#include "tests/windows/e2e/webview_standin/webview2_stubs.h"

namespace standin {

// Keeps no list of the controllers it makes; what ties them to it is the browser record handed to
// each.
class Environment final
    : public ComObject<ICoreWebView2EnvironmentStub, IID_ICoreWebView2Environment> {
 public:
  Environment() = default;

  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override;
  HRESULT STDMETHODCALLTYPE
  CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                            ICoreWebView2WebResourceResponse** response) override;

 private:
  // One record per environment, made with it. Once its running flag is false,
  // CreateCoreWebView2Controller turns further calls away before anything is reported or queued.
  std::shared_ptr<BrowserProcess> browser_ = std::make_shared<BrowserProcess>();
};

}  // namespace standin
