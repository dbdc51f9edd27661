// The arguments of a navigation's events: starting (which the host may cancel), content loading
// and completed.
#pragma once

#include <string>
#include <utility>

#include "tests/windows/e2e/webview_standin/com_object.h"
#include "tests/windows/e2e/webview_standin/out_value.h"
#include "tests/windows/e2e/webview_standin/text.h"
#include "tests/windows/e2e/webview_standin/webview2_stubs.h"

namespace standin {

// One instance goes to every handler of the event, so they share its cancel flag; WebView::load
// reads cancelled() after the last of them has run.
class NavigationStartingArgs final
    : public ComObject<ICoreWebView2NavigationStartingEventArgsStub,
                       IID_ICoreWebView2NavigationStartingEventArgs> {
 public:
  NavigationStartingArgs(std::wstring uri, bool user_initiated, UINT64 id)
      : uri_(std::move(uri)), user_initiated_(user_initiated), id_(id) {}

  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return give_text(uri_, uri); }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
    return give_value(user_initiated_, value);
  }
  // Redirects are not modelled: load raises this event once per navigation, with the address it
  // was given.
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* value) override {
    return give_value(false, value);
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* value) override { return give_value(cancel_, value); }
  // Any nonzero BOOL counts as true. The last write wins, so a later handler can take back an
  // earlier one's cancel.
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
    cancel_ = value != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* value) override {
    return give_value(id_, value);
  }

  bool cancelled() const { return cancel_; }

 private:
  std::wstring uri_;
  bool user_initiated_;
  // The same number goes into the content loading and completed arguments, which lets the host
  // match the events of one navigation.
  UINT64 id_;
  bool cancel_ = false;
};

// Made only for a navigation that was not cancelled, after the host has been asked for the
// document.
class ContentLoadingArgs final : public ComObject<ICoreWebView2ContentLoadingEventArgsStub,
                                                  IID_ICoreWebView2ContentLoadingEventArgs> {
 public:
  explicit ContentLoadingArgs(UINT64 id) : id_(id) {}

  // False whatever the document's status was; NavigationCompletedArgs tells whether the load
  // succeeded.
  HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* value) override {
    return give_value(false, value);
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* value) override {
    return give_value(id_, value);
  }

 private:
  UINT64 id_;
};

class NavigationCompletedArgs final
    : public ComObject<ICoreWebView2NavigationCompletedEventArgsStub,
                       IID_ICoreWebView2NavigationCompletedEventArgs> {
 public:
  NavigationCompletedArgs(UINT64 id, COREWEBVIEW2_WEB_ERROR_STATUS status)
      : id_(id), status_(status) {}

  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* value) override {
    // UNKNOWN serves as "no error", so a loaded page gives TRUE, while OPERATION_CANCELED and
    // CONNECTION_ABORTED, the other statuses load uses, give FALSE.
    return give_value(status_ == COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, value);
  }
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* value) override {
    return give_value(status_, value);
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* value) override {
    return give_value(id_, value);
  }

 private:
  UINT64 id_;
  COREWEBVIEW2_WEB_ERROR_STATUS status_;
};

}  // namespace standin
