/*
 * Plays the part of a web view without drawing anything: the host calls the COM methods, the
 * test's commands arrive at the methods that return Json, and both lead to the same load and
 * request steps. Navigations the host starts are queued with post_to_ui, whereas the test's
 * commands raise the handlers before they return. A navigation raises starting, asks the host for
 * the document, then raises content loading and completed. Handlers are asked for a resource only
 * when a registered filter matches it.
 */
#include "tests/windows/e2e/webview_standin/web_view.h"

#include <utility>

#include "tests/windows/e2e/webview_standin/navigation_args.h"
#include "tests/windows/e2e/webview_standin/page_event_args.h"
#include "tests/windows/e2e/webview_standin/process_failed_args.h"
#include "tests/windows/e2e/webview_standin/response_reader.h"
#include "tests/windows/e2e/webview_standin/text.h"
#include "tests/windows/e2e/webview_standin/ui_thread.h"
#include "tests/windows/e2e/webview_standin/uri_pattern.h"
#include "tests/windows/e2e/webview_standin/web_resource.h"

namespace standin {
namespace {

// What the test asks of a web view that is gone.
Json refused(const char* what) {
  Json refusal{{"type", "call_refused"}, {"call", what}};
  report(refusal);
  return refusal;
}

// The host's call on a web view that is gone.
HRESULT refuse_call(const char* what) {
  // The refusal is reported for the test; the returned copy is dropped because the host gets an
  // HRESULT instead.
  refused(what);
  return closed_object_error();
}

}  // namespace

WebView::WebView(std::shared_ptr<BrowserProcess> browser)
    : browser_(std::move(browser)), settings_(make_object<Settings>()) {}

HRESULT WebView::get_Settings(ICoreWebView2Settings** settings) {
  if (!usable()) return closed_object_error();
  return give(settings_, settings);
}

// The last address load went ahead with; a cancelled navigation or a fetch leaves it as it was.
HRESULT WebView::get_Source(LPWSTR* uri) {
  return give_text(source_, uri);
}

HRESULT WebView::Navigate(LPCWSTR uri) {
  if (!usable()) return refuse_call("Navigate");
  if (uri == nullptr) return E_INVALIDARG;
  report({{"type", "navigate"}, {"uri", morvex::base::to_utf8(uri)}});
  // Counted at the call, not when the load runs, so a script added right after the first Navigate
  // is reported with navigations_before 1. Reload and the page's own navigations do not count.
  ++host_navigations_;
  // The task holds a reference to the view and a copy of the address, as the caller's may be gone
  // by then. usable() is asked again because the view may have been lost while the task waited.
  post_to_ui([self = Ref<WebView>::retain(this), target = std::wstring(uri)] {
    if (self->usable()) self->load(target, false);
  });
  return S_OK;
}

HRESULT WebView::Reload() {
  if (!usable()) return refuse_call("Reload");
  report({{"type", "reload"}, {"uri", morvex::base::to_utf8(source_)}});
  post_to_ui([self = Ref<WebView>::retain(this)] {
    // source_ is read when the task runs: if a Navigate queued earlier has changed it by then, the
    // new address is reloaded, though the report above names the old one.
    if (self->usable()) self->load(self->source_, false);
  });
  return S_OK;
}

HRESULT WebView::AddScriptToExecuteOnDocumentCreated(
    LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) {
  if (!usable()) return refuse_call("AddScriptToExecuteOnDocumentCreated");
  if (script == nullptr) return E_INVALIDARG;
  ++scripts_;
  report({{"type", "script"},
          {"text", morvex::base::to_utf8(script)},
          {"navigations_before", host_navigations_}});
  // The handler is optional. The id is fixed now, not when the task runs, so the first script is
  // script-1 even if a second is added before its handler is called.
  if (handler != nullptr) {
    post_to_ui(
        [handler =
             Ref<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>::retain(handler),
         id = L"script-" + std::to_wstring(scripts_)] { handler->Invoke(S_OK, id.c_str()); });
  }
  return S_OK;
}

HRESULT WebView::PostWebMessageAsJson(LPCWSTR json) {
  if (!usable()) return refuse_call("PostWebMessageAsJson");
  // Null becomes an empty text, which is not JSON and is refused below like any other malformed
  // text. The false passed to parse makes it return a discarded value instead of throwing.
  const std::string text = morvex::base::to_utf8(argument_text(json));
  // The runtime refuses what is not JSON.
  if (Json::parse(text, nullptr, false).is_discarded()) {
    report({{"type", "posted_invalid"}, {"text", text}});
    return E_INVALIDARG;
  }
  report({{"type", "posted"}, {"json", text}});
  return S_OK;
}

HRESULT WebView::PostWebMessageAsString(LPCWSTR text) {
  if (!usable()) return refuse_call("PostWebMessageAsString");
  report({{"type", "posted_string"}, {"text", morvex::base::to_utf8(argument_text(text))}});
  return S_OK;
}

HRESULT WebView::AddWebResourceRequestedFilter(LPCWSTR uri,
                                               COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
  if (!usable()) return refuse_call("AddWebResourceRequestedFilter");
  if (uri == nullptr) return E_INVALIDARG;
  // A filter added twice does not raise the event twice, since filtered() only answers yes or no.
  filters_.push_back({uri, context});
  report({{"type", "filter"}, {"uri", morvex::base::to_utf8(uri)}, {"context", context}});
  return S_OK;
}

// This and the pairs that follow hand over to one handler list per event. Each list counts its
// tokens from 1, so a token is good only for the event it came from. None of them asks usable(),
// so handlers can still be removed from a view that is gone.
HRESULT WebView::add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                        EventRegistrationToken* token) {
  return navigation_starting_.add(h, token);
}
HRESULT WebView::remove_NavigationStarting(EventRegistrationToken token) {
  return navigation_starting_.remove(token);
}
HRESULT WebView::add_ContentLoading(ICoreWebView2ContentLoadingEventHandler* h,
                                    EventRegistrationToken* token) {
  return content_loading_.add(h, token);
}
HRESULT WebView::remove_ContentLoading(EventRegistrationToken token) {
  return content_loading_.remove(token);
}
HRESULT WebView::add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* h,
                                         EventRegistrationToken* token) {
  return navigation_completed_.add(h, token);
}
HRESULT WebView::remove_NavigationCompleted(EventRegistrationToken token) {
  return navigation_completed_.remove(token);
}
HRESULT WebView::add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* h,
                                   EventRegistrationToken* token) {
  return process_failed_.add(h, token);
}
HRESULT WebView::remove_ProcessFailed(EventRegistrationToken token) {
  return process_failed_.remove(token);
}
HRESULT WebView::add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* h,
                                        EventRegistrationToken* token) {
  return web_message_received_.add(h, token);
}
HRESULT WebView::remove_WebMessageReceived(EventRegistrationToken token) {
  return web_message_received_.remove(token);
}
HRESULT WebView::add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* h,
                                        EventRegistrationToken* token) {
  return new_window_requested_.add(h, token);
}
HRESULT WebView::remove_NewWindowRequested(EventRegistrationToken token) {
  return new_window_requested_.remove(token);
}
HRESULT WebView::add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* h,
                                          EventRegistrationToken* token) {
  return web_resource_requested_.add(h, token);
}
HRESULT WebView::remove_WebResourceRequested(EventRegistrationToken token) {
  return web_resource_requested_.remove(token);
}

Json WebView::deliver_message(const std::wstring& source, const Json& message) {
  if (!usable()) return refused("deliver a web message");
  const auto args = make_object<WebMessageArgs>(source, message);
  // Nothing is queued: the handlers have all run by the time the answer is returned.
  web_message_received_.raise(this, args.get());
  return {{"type", "message_delivered"}};
}

Json WebView::fetch(const std::wstring& uri) {
  if (!usable()) return refused("fetch");
  return request(uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH);
}

Json WebView::navigate_from_page(const std::wstring& uri) {
  if (!usable()) return refused("navigate from the page");
  // Loads at once rather than through post_to_ui, and the true makes the host see a navigation the
  // user started.
  return load(uri, true);
}

Json WebView::request_new_window(const std::wstring& uri) {
  if (!usable()) return refused("open a new window");
  const auto args = make_object<NewWindowArgs>(uri);
  new_window_requested_.raise(this, args.get());
  // Built after the handlers have run, because handled and window_given are what they wrote into
  // the arguments.
  Json outcome{{"type", "new_window"},
               {"uri", morvex::base::to_utf8(uri)},
               {"handled", args->handled()},
               {"window_given", args->given_a_window()}};
  report(outcome);
  return outcome;
}

Json WebView::fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  if (!usable()) return refused("fail a process");
  // Cleared before the event is raised, so whatever shares this record already counts the browser
  // as gone while the handlers run. The other kinds leave it set.
  if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) browser_->running = false;
  const auto reason = kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE
                          ? COREWEBVIEW2_PROCESS_FAILED_REASON_UNRESPONSIVE
                          : COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED;
  Json failure{{"type", "process_failed"}, {"kind", kind}};
  // Reported ahead of the event, so the test sees the failure before anything the handlers do
  // about it, such as a reload.
  report(failure);
  const auto args = make_object<ProcessFailedArgs>(kind, reason);
  process_failed_.raise(this, args.get());
  return failure;
}

Json WebView::load(const std::wstring& uri, bool user_initiated) {
  // Cancelled navigations use up a number too, so no two loads of this view share an id.
  const UINT64 id = ++last_navigation_id_;
  const auto starting = make_object<NavigationStartingArgs>(uri, user_initiated, id);
  navigation_starting_.raise(this, starting.get());
  Json navigation{{"type", "navigation"},
                  {"uri", morvex::base::to_utf8(uri)},
                  {"id", id},
                  {"user_initiated", user_initiated},
                  {"cancelled", starting->cancelled()},
                  {"scripts", scripts_}};
  if (starting->cancelled()) {
    // Here the report goes out before completed is raised, while a navigation that went ahead is
    // reported after it. The record of a cancelled one has no "loaded" entry.
    report(navigation);
    const auto completed =
        make_object<NavigationCompletedArgs>(id, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED);
    navigation_completed_.raise(this, completed.get());
    return navigation;
  }
  // Set before the document is requested, so a handler that asks for the source during the request
  // gets the new address.
  source_ = uri;
  const Json document = request(uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT);
  const auto loading = make_object<ContentLoadingArgs>(id);
  content_loading_.raise(this, loading.get());
  // When no handler served the document there is no status, and value() falls back to 0. An
  // address without a matching filter therefore counts as not loaded, as does any status other
  // than 200, such as 404.
  const bool loaded = document.value("status", 0) == 200;
  const auto completed = make_object<NavigationCompletedArgs>(
      id, loaded ? COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN
                 : COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED);
  navigation_completed_.raise(this, completed.get());
  navigation["loaded"] = loaded;
  report(navigation);
  return navigation;
}

Json WebView::request(const std::wstring& uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
  Json resource{{"type", "resource"}, {"uri", morvex::base::to_utf8(uri)}, {"context", context}};
  Ref<ICoreWebView2WebResourceResponse> response;
  // Without a matching filter the handlers are not called and the resource is reported with served
  // false.
  if (filtered(uri, context)) {
    const auto args =
        make_object<WebResourceRequestedArgs>(make_object<WebResourceRequest>(uri), context);
    web_resource_requested_.raise(this, args.get());
    // This reference keeps the response alive after the arguments go out of scope at the end of
    // the block.
    response = args->response();
  }
  resource["served"] = static_cast<bool>(response);
  // Adds status, reason, headers, bytes and sha256 to the same record; none of these keys clashes
  // with those already in it.
  if (response) resource.update(read_response(response.get()));
  report(resource);
  return resource;
}

bool WebView::filtered(const std::wstring& uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) const {
  for (const Filter& filter : filters_) {
    // ALL accepts every context; otherwise the two must be equal, so a filter for DOCUMENT lets a
    // navigation through but not a fetch of the same address.
    const bool context_matches =
        filter.context == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL || filter.context == context;
    if (context_matches && matches_uri_pattern(filter.pattern, uri)) return true;
  }
  // Also the answer while no filter has been added.
  return false;
}

}  // namespace standin
