// ICoreWebView2Controller: where the host places and shows the web view. Every placement, change
// of visibility and focus request is reported to the test.
#pragma once

#include <memory>

#include "tests/windows/e2e/webview_standin/browser_process.h"
#include "tests/windows/e2e/webview_standin/com_object.h"
#include "tests/windows/e2e/webview_standin/web_view.h"
#include "tests/windows/e2e/webview_standin/webview2_stubs.h"

namespace standin {

class Controller final
    : public ComObject<ICoreWebView2ControllerStub, IID_ICoreWebView2Controller> {
 public:
  Controller(HWND parent, std::shared_ptr<BrowserProcess> browser);
  ~Controller() override;

  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) override;
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override;
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override;
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override;
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override;
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override;
  HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parent) override;
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** web_view) override;
  HRESULT STDMETHODCALLTYPE Close() override;

  const Ref<WebView>& web_view() const { return web_view_; }

 private:
  bool usable() const { return !closed_ && browser_->running; }

  HWND parent_;
  std::shared_ptr<BrowserProcess> browser_;
  Ref<WebView> web_view_;
  RECT bounds_{};
  bool visible_ = true;
  bool closed_ = false;
};

// The web view that the test's commands go to: the one of the newest controller still open.
Ref<WebView> current_web_view();

}  // namespace standin
