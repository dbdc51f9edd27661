// The arguments of ProcessFailed: which of the web view's processes failed, and why.
#pragma once

#include "tests/windows/e2e/webview_standin/com_object.h"
#include "tests/windows/e2e/webview_standin/out_value.h"
#include "tests/windows/e2e/webview_standin/text.h"
#include "tests/windows/e2e/webview_standin/webview2_stubs.h"

namespace standin {

// Answers to the ids of both versions of the interface, so a host handed the base arguments can
// query for the second version, which adds the reason, exit code and description.
class ProcessFailedArgs final : public ComObject<ICoreWebView2ProcessFailedEventArgs2Stub,
                                                 IID_ICoreWebView2ProcessFailedEventArgs,
                                                 IID_ICoreWebView2ProcessFailedEventArgs2> {
 public:
  ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind,
                    COREWEBVIEW2_PROCESS_FAILED_REASON reason)
      : kind_(kind), reason_(reason) {}

  HRESULT STDMETHODCALLTYPE
  get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* value) override {
    return give_value(kind_, value);
  }
  HRESULT STDMETHODCALLTYPE get_Reason(COREWEBVIEW2_PROCESS_FAILED_REASON* value) override {
    return give_value(reason_, value);
  }
  // A CRASHED reason gives -1073741819, which is 0xC0000005 read as a signed 32-bit number; any
  // other reason gives 1.
  HRESULT STDMETHODCALLTYPE get_ExitCode(int* value) override {
    // A crashed process's code, as Windows reports an access violation.
    return give_value(reason_ == COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED ? -1073741819 : 1,
                      value);
  }
  HRESULT STDMETHODCALLTYPE get_ProcessDescription(LPWSTR* value) override {
    return give_text(L"", value);
  }

 private:
  COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
  // WebView::fail_process derives it from the kind: UNRESPONSIVE for an unresponsive renderer,
  // CRASHED for the other kinds.
  COREWEBVIEW2_PROCESS_FAILED_REASON reason_;
};

}  // namespace standin
