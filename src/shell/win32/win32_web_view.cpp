// The window's web view: the page on the app's origin, the bridge over web messages, and the
// navigation rules.
#include "../bridge_script.h"
#include "../json.h"
#include "../page_bridge.h"
#include "../runtime.h"
#include "app_origin.h"
#include "co_task_text.h"
#include "com_handler.h"
#include "main_thread.h"
#include "startup_failure.h"
#include "system_message.h"
#include "web_messages.h"
#include "wide_text.h"
#include "win32_window.h"

namespace morvex::shell::win32 {

void Win32ShellWindow::create_web_view(ICoreWebView2Environment* environment) {
  if (destroyed_) return;
  const ShellConfig& config = app_.runtime().config;
  page_server_.emplace(ComPtr<ICoreWebView2Environment>::retain(environment), config.assets,
                       config.content_security_policy);
  const auto created = make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                    IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
      [weak = weak_from_this()](HRESULT result, ICoreWebView2Controller* controller) -> HRESULT {
        const auto self = weak.lock();
        // Closed before its web view was ready: nothing left to show it in.
        if (!self || self->destroyed_) return S_OK;
        if (FAILED(result) || controller == nullptr) {
          fail_to_show_window(self->app_.runtime().config.identity,
                              describe_hresult("cannot create the web view", result));
        }
        self->attach_web_view(ComPtr<ICoreWebView2Controller>::retain(controller));
        return S_OK;
      });
  const HRESULT started = environment->CreateCoreWebView2Controller(hwnd_, created.get());
  if (FAILED(started)) {
    fail_to_show_window(config.identity, describe_hresult("cannot create the web view", started));
  }
}

void Win32ShellWindow::attach_web_view(ComPtr<ICoreWebView2Controller> controller) {
  controller_ = std::move(controller);
  if (FAILED(controller_->get_CoreWebView2(web_view_.put())) || !web_view_) {
    fail_to_show_window(app_.runtime().config.identity, "the web view has no browser");
  }
  ComPtr<ICoreWebView2Settings> settings;
  // The user may not zoom the page, neither with the keyboard nor with the wheel.
  if (SUCCEEDED(web_view_->get_Settings(settings.put())) && settings) {
    settings->put_IsZoomControlEnabled(FALSE);
    // A browser's keys (reload, find, print) do not belong in this window: a reload would lose
    // the page's state in the middle of an installation.
    if (const auto keys = settings.query<ICoreWebView2Settings3>(IID_ICoreWebView2Settings3)) {
      keys->put_AreBrowserAcceleratorKeysEnabled(FALSE);
    }
  }
  controller_->put_Bounds(web_view_bounds());

  // The handlers hold the window weakly: the web view they belong to is the window's.
  const std::weak_ptr<Win32ShellWindow> weak = weak_from_this();
  EventRegistrationToken token{};

  web_view_->add_WebResourceRequested(
      make_handler<ICoreWebView2WebResourceRequestedEventHandler,
                   IID_ICoreWebView2WebResourceRequestedEventHandler>(
          [weak](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) -> HRESULT {
            const auto self = weak.lock();
            if (self && self->page_server_) self->page_server_->answer(args);
            return S_OK;
          })
          .get(),
      &token);
  web_view_->AddWebResourceRequestedFilter(APP_FILTER, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);

  // The page stays on its origin: no link, script or dropped file takes the window elsewhere.
  web_view_->add_NavigationStarting(
      make_handler<ICoreWebView2NavigationStartingEventHandler,
                   IID_ICoreWebView2NavigationStartingEventHandler>(
          [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
            CoTaskText uri;
            if (FAILED(args->get_Uri(uri.put())) || !is_app_uri(uri.view())) {
              args->put_Cancel(TRUE);
            }
            return S_OK;
          })
          .get(),
      &token);
  // No second window: handled without giving one, the page's window.open gets nothing.
  web_view_->add_NewWindowRequested(
      make_handler<ICoreWebView2NewWindowRequestedEventHandler,
                   IID_ICoreWebView2NewWindowRequestedEventHandler>(
          [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) -> HRESULT {
            args->put_Handled(TRUE);
            return S_OK;
          })
          .get(),
      &token);
  // A new document has none of the old one's subscriptions, and no answer of the old one's
  // calls may reach it.
  web_view_->add_ContentLoading(
      make_handler<ICoreWebView2ContentLoadingEventHandler,
                   IID_ICoreWebView2ContentLoadingEventHandler>(
          [weak](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) -> HRESULT {
            if (const auto self = weak.lock()) {
              self->page_listeners().clear();
              ++self->document_;
            }
            return S_OK;
          })
          .get(),
      &token);
  web_view_->add_WebMessageReceived(
      make_handler<ICoreWebView2WebMessageReceivedEventHandler,
                   IID_ICoreWebView2WebMessageReceivedEventHandler>(
          [weak](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) -> HRESULT {
            if (const auto self = weak.lock(); self && !self->destroyed_) {
              self->handle_web_message(args);
            }
            return S_OK;
          })
          .get(),
      &token);

  // Added before the first navigation, so it runs before the page's own scripts in every
  // document. Scripts the shell injects are not subject to the page's policy.
  const std::string bridge = std::string(BRIDGE_SCRIPT) + "(" + to_text(Json(label_)) + ");";
  web_view_->AddScriptToExecuteOnDocumentCreated(
      to_wide(bridge).c_str(),
      make_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                   IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
          [](HRESULT, LPCWSTR) -> HRESULT { return S_OK; })
          .get());
  web_view_->Navigate(app_uri(to_wide(start_path_)).c_str());
}

void Win32ShellWindow::handle_web_message(ICoreWebView2WebMessageReceivedEventArgs* args) {
  // Only the app's own page may reach the host.
  CoTaskText source;
  if (FAILED(args->get_Source(source.put())) || !is_app_uri(source.view())) return;
  // The bridge posts strings; anything else is not a call and has nobody to answer.
  CoTaskText text;
  if (FAILED(args->TryGetWebMessageAsString(text.put())) || !text) return;
  const std::string message = to_utf8(text.view());
  const auto call = parse_call_message(message);
  if (!call) return;
  handle_page_message(app_, shared_from_this(), call->message, page_responder(call->call));
}

Responder Win32ShellWindow::page_responder(std::uint64_t call) {
  return Responder(
      [weak = weak_from_this(), call, document = document_](bool ok, std::string json) mutable {
        post_to_main([weak, document, text = reply_message(call, answer_envelope(ok, json))] {
          const auto self = weak.lock();
          if (!self || self->destroyed_ || !self->web_view_ || self->document_ != document) return;
          self->web_view_->PostWebMessageAsJson(to_wide(text).c_str());
        });
      });
}

}  // namespace morvex::shell::win32
