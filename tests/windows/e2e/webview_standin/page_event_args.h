// The arguments of what the page does on its own: posts a web message, asks for a new window.
#pragma once

#include <string>
#include <utility>

#include "tests/windows/e2e/webview_standin/com_object.h"
#include "tests/windows/e2e/webview_standin/control_channel.h"
#include "tests/windows/e2e/webview_standin/out_value.h"
#include "tests/windows/e2e/webview_standin/text.h"
#include "tests/windows/e2e/webview_standin/webview2_stubs.h"

namespace standin {

// Keeps the message as parsed JSON and makes the text anew on each call, so both getters answer
// from the same value.
class WebMessageArgs final : public ComObject<ICoreWebView2WebMessageReceivedEventArgsStub,
                                              IID_ICoreWebView2WebMessageReceivedEventArgs> {
 public:
  // The message as the page posted it: a string or any other JSON value.
  WebMessageArgs(std::wstring source, Json message)
      : source_(std::move(source)), message_(std::move(message)) {}

  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* value) override { return give_text(source_, value); }
  // Serialises the value, so a posted string hi comes back with its quotation marks, where
  // TryGetWebMessageAsString gives it without them.
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* value) override {
    return give_text(morvex::base::to_wide(message_.dump()), value);
  }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* value) override {
    // Only a JSON string has a string form. For a number, object or array the out pointer is
    // cleared before the error, so the caller is not left with a stale address to free.
    if (!message_.is_string()) {
      if (value != nullptr) *value = nullptr;
      return E_INVALIDARG;
    }
    return give_text(morvex::base::to_wide(message_.get<std::string>()), value);
  }

 private:
  std::wstring source_;
  Json message_;
};

// Carries the host's answer back: handlers write it through the setters, and
// WebView::request_new_window reads it once they have all run.
class NewWindowArgs final : public ComObject<ICoreWebView2NewWindowRequestedEventArgsStub,
                                             IID_ICoreWebView2NewWindowRequestedEventArgs> {
 public:
  explicit NewWindowArgs(std::wstring uri) : uri_(std::move(uri)) {}

  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* value) override { return give_text(uri_, value); }
  // A reference is taken because the host may release its own as soon as the handler returns.
  HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* window) override {
    new_window_ = Ref<ICoreWebView2>::retain(window);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** window) override {
    return give(new_window_, window);
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
    handled_ = value != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override {
    return give_value(handled_, value);
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
    return give_value(true, value);
  }

  bool handled() const { return handled_; }
  // Independent of handled(): a host that sets Handled without giving a window is reported as
  // handled true and window_given false.
  bool given_a_window() const { return static_cast<bool>(new_window_); }

 private:
  std::wstring uri_;
  Ref<ICoreWebView2> new_window_;
  bool handled_ = false;
};

}  // namespace standin
