// ICoreWebView2: the page's side of the stand-in. It renders nothing; it raises the events the
// host listens to, as the runtime would for a navigation, a web message, a resource request, a
// new window or a failed process, and reports what the host does with them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/windows/e2e/webview_standin/browser_process.h"
#include "tests/windows/e2e/webview_standin/com_object.h"
#include "tests/windows/e2e/webview_standin/control_channel.h"
#include "tests/windows/e2e/webview_standin/event_handlers.h"
#include "tests/windows/e2e/webview_standin/settings.h"
#include "tests/windows/e2e/webview_standin/webview2_stubs.h"

namespace standin {

// Gives a host under test an ICoreWebView2 to talk to, with the test rather than a real page on
// the other side. The host subscribes through the add_ methods and calls in through the interface;
// the test triggers events through the Json-returning methods and reads back what the host did.
// Registered handlers, resource filters, the current source and the navigation counters live here,
// while the state of the browser process is shared through browser_.
class WebView final : public ComObject<ICoreWebView2Stub, IID_ICoreWebView2> {
 public:
  // browser must not be null: usable() reads browser_->running without a check.
  explicit WebView(std::shared_ptr<BrowserProcess> browser);

  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override;
  // By the WebView2 convention the caller owns the returned string and frees it with
  // CoTaskMemFree.
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override;
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override;
  HRESULT STDMETHODCALLTYPE Reload() override;
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script,
      ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override;
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override;
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override;
  // In WebView2 a WebResourceRequested handler alone receives nothing: the host also has to add a
  // filter that covers the request.
  HRESULT STDMETHODCALLTYPE
  AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override;

  // Each event has its own handler list below, so a token belongs with the remove_ method of the
  // event whose add_ method issued it.
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                   EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken token) override;
  HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler* h,
                                               EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken token) override;
  HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* h,
                                                    EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken token) override;
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* h,
                                              EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken token) override;
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* h,
                                                   EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) override;
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* h,
                                                   EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken token) override;
  HRESULT STDMETHODCALLTYPE add_WebResourceRequested(
      ICoreWebView2WebResourceRequestedEventHandler* h, EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken token) override;

  // What the test asks for, each answered with the facts it reports.
  Json deliver_message(const std::wstring& source, const Json& message);
  // Like the rest of this group, outside ICoreWebView2: a host that holds only the interface
  // pointer cannot call it, and the outcome comes back as Json, not as an HRESULT.
  Json fetch(const std::wstring& uri);
  Json navigate_from_page(const std::wstring& uri);
  Json request_new_window(const std::wstring& uri);
  // The kind matters to the host: in WebView2 the exit of the browser process ends the web view
  // for good, while after a render process exit the host can still call Reload.
  Json fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND kind);

  // The controller has been closed: the web view is gone.
  void close() { closed_ = true; }

 private:
  // The two arguments of one AddWebResourceRequestedFilter call, kept together because WebView2
  // matches a request on both its URI and its context.
  struct Filter {
    std::wstring pattern;
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT context;
  };

  // Two independent ends: this web view was closed, or the browser process stopped. The running
  // flag is read afresh on each call, so a stop made through another owner of browser_ counts at
  // once.
  bool usable() const { return !closed_ && browser_->running; }
  // Runs one navigation: NavigationStarting, then unless cancelled the document's request,
  // ContentLoading and NavigationCompleted. Reported as a "navigation".
  Json load(const std::wstring& uri, bool user_initiated);
  Json request(const std::wstring& uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context);
  bool filtered(const std::wstring& uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) const;

  // Shared ownership keeps the BrowserProcess object alive as long as this web view, even after
  // running has turned false.
  std::shared_ptr<BrowserProcess> browser_;
  Ref<Settings> settings_;
  std::wstring source_ = L"about:blank";
  std::vector<Filter> filters_;
  int host_navigations_ = 0;
  // WebView2 gives the events of one navigation the same id, by which a host pairs a
  // NavigationCompleted with its NavigationStarting.
  UINT64 last_navigation_id_ = 0;
  int scripts_ = 0;
  // Ends this web view alone, whereas browser_->running ends every web view that holds the same
  // BrowserProcess.
  bool closed_ = false;

  EventHandlers<ICoreWebView2NavigationStartingEventHandler> navigation_starting_;
  EventHandlers<ICoreWebView2ContentLoadingEventHandler> content_loading_;
  EventHandlers<ICoreWebView2NavigationCompletedEventHandler> navigation_completed_;
  EventHandlers<ICoreWebView2ProcessFailedEventHandler> process_failed_;
  EventHandlers<ICoreWebView2WebMessageReceivedEventHandler> web_message_received_;
  EventHandlers<ICoreWebView2NewWindowRequestedEventHandler> new_window_requested_;
  EventHandlers<ICoreWebView2WebResourceRequestedEventHandler> web_resource_requested_;
};

}  // namespace standin
