#include "shell/win32/web_view.h"

#include <array>

#include "base/wide_text_win32.h"
#include "shell/detail/runtime.h"
#include "shell/detail/web_messages.h"
#include "shell/win32/app_origin.h"
#include "shell/win32/co_task_text.h"
#include "shell/win32/com_handler.h"
#include "shell/win32/main_thread.h"
#include "shell/win32/startup_failure.h"
#include "shell/win32/system_message.h"

namespace morvex::shell::win32 {
namespace {

// Attempts to create the web view before the failure dialog, and the wait before each retry.
// Creation fails for a while after the runtime has been updated or at log-on; the runtime's
// documentation of CreateCoreWebView2Controller asks apps to retry from a new environment.
constexpr int kCreationAttempts = 3;
constexpr std::array<UINT, kCreationAttempts - 1> RETRY_DELAYS_MS{500, 2000};
// A browser process that keeps ending is not coming back.
constexpr int kMaxBrowserRestarts = 3;

bool means_no_runtime(HRESULT result) {
  return result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) ||
         result == HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
}

// Failures a retry cannot mend. ERROR_INVALID_STATE: another process uses the profile folder with
// other options, which the documentation names as the one failure not to retry. E_ABORT: the
// window went away during creation. E_ACCESSDENIED: the profile folder cannot be written.
bool is_lasting(HRESULT result) {
  return means_no_runtime(result) || result == HRESULT_FROM_WIN32(ERROR_INVALID_STATE) ||
         result == E_ABORT || result == E_ACCESSDENIED;
}

}  // namespace

WebView::WebView(AppHandle app, std::string label, std::string start_path)
    : WindowCore(std::move(app), std::move(label)), start_path_(std::move(start_path)) {}

void WebView::start_web_view(EnvironmentFactory factory) {
  create_environment_ = std::move(factory);
  creation_attempts_ = 0;
  create_environment();
}

void WebView::create_environment() {
  if (destroyed()) return;
  ++creation_attempts_;
  const auto created = make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                    IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      [weak = weak_as<WebView>()](HRESULT result,
                                  ICoreWebView2Environment* environment) -> HRESULT {
        const auto self = weak.lock();
        if (!self || self->destroyed()) return S_OK;
        if (FAILED(result) || environment == nullptr) {
          self->creation_failed("cannot create the WebView2 environment",
                                FAILED(result) ? result : E_POINTER);
        } else {
          self->create_controller(environment);
        }
        return S_OK;
      });
  const HRESULT started = create_environment_(created.get());
  if (FAILED(started)) creation_failed("cannot create the WebView2 environment", started);
}

void WebView::create_controller(ICoreWebView2Environment* environment) {
  const ShellConfig& config = detail::runtime_of(app()).config;
  page_server_.emplace(ComPtr<ICoreWebView2Environment>::retain(environment), config.assets,
                       config.content_security_policy);
  const auto created = make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                    IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
      [weak = weak_as<WebView>()](HRESULT result, ICoreWebView2Controller* controller) -> HRESULT {
        const auto self = weak.lock();
        // Closed before its web view was ready: nothing left to show it in.
        if (!self || self->destroyed()) return S_OK;
        if (FAILED(result) || controller == nullptr) {
          self->creation_failed("cannot create the web view", FAILED(result) ? result : E_POINTER);
        } else {
          self->attach_web_view(ComPtr<ICoreWebView2Controller>::retain(controller));
        }
        return S_OK;
      });
  const HRESULT started = environment->CreateCoreWebView2Controller(native_window(), created.get());
  if (FAILED(started)) creation_failed("cannot create the web view", started);
}

void WebView::creation_failed(std::string_view what, HRESULT result) {
  const AppIdentity& identity = detail::runtime_of(app()).config.identity;
  // The runtime was found and loaded: whatever it answers now is a failure to open the window.
  const std::string description = describe_hresult(what, result);
  if (is_lasting(result) || creation_attempts_ >= kCreationAttempts) {
    fail_to_show_window(identity, description);
  }
  // From the message loop after a while; the loop keeps the window responsive meanwhile.
  page_server_.reset();
  const UINT delay = RETRY_DELAYS_MS[static_cast<std::size_t>(creation_attempts_ - 1)];
  if (SetTimer(native_window(), kRetryTimer, delay, nullptr) == 0)
    fail_to_show_window(identity, description);
}

void WebView::attach_web_view(ComPtr<ICoreWebView2Controller> controller) {
  controller_ = std::move(controller);
  if (FAILED(controller_->get_CoreWebView2(web_view_.put())) || !web_view_) {
    fail_to_show_window(detail::runtime_of(app()).config.identity, "the web view has no browser");
  }
  apply_settings();
  controller_->put_Bounds(web_view_bounds());
  controller_->put_IsVisible(IsIconic(native_window()) != FALSE ? FALSE : TRUE);
  // The handlers hold the window weakly: the web view they belong to is the window's.
  serve_app_origin();
  keep_page_on_origin();
  follow_documents_and_messages();
  recover_from_process_failures();
  register_bridge_then_navigate();
  if (GetForegroundWindow() == native_window()) focus_page();
}

void WebView::apply_settings() {
  ComPtr<ICoreWebView2Settings> settings;
  if (FAILED(web_view_->get_Settings(settings.put())) || !settings) return;
  // Nothing of the browser around the page: no zoom, no developer tools, no status bar, and no
  // context menu, which would offer Refresh and Inspect. A reload would lose the page's state in
  // the middle of an installation.
  settings->put_IsZoomControlEnabled(FALSE);
  settings->put_AreDevToolsEnabled(FALSE);
  settings->put_IsStatusBarEnabled(FALSE);
  settings->put_AreDefaultContextMenusEnabled(FALSE);
  // The browser's keys: reload, find, print.
  if (const auto keys = query<ICoreWebView2Settings3>(settings, IID_ICoreWebView2Settings3)) {
    keys->put_AreBrowserAcceleratorKeysEnabled(FALSE);
  }
  // Runtimes older than the interface have no pinch zoom setting to turn off.
  if (const auto pinch = query<ICoreWebView2Settings5>(settings, IID_ICoreWebView2Settings5)) {
    pinch->put_IsPinchZoomEnabled(FALSE);
  }
}

void WebView::serve_app_origin() {
  EventRegistrationToken token{};
  web_view_->add_WebResourceRequested(
      make_handler<ICoreWebView2WebResourceRequestedEventHandler,
                   IID_ICoreWebView2WebResourceRequestedEventHandler>(
          [weak = weak_as<WebView>()](ICoreWebView2*,
                                      ICoreWebView2WebResourceRequestedEventArgs* args) -> HRESULT {
            const auto self = weak.lock();
            if (self && self->page_server_) self->page_server_->answer(args);
            return S_OK;
          })
          .get(),
      &token);
  web_view_->AddWebResourceRequestedFilter(kAppFilter, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
}

// The page stays on its origin: no link, script or dropped file takes the window elsewhere.
void WebView::keep_page_on_origin() {
  EventRegistrationToken token{};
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
}

void WebView::follow_documents_and_messages() {
  const std::weak_ptr<WebView> weak = weak_as<WebView>();
  EventRegistrationToken token{};
  web_view_->add_ContentLoading(
      make_handler<ICoreWebView2ContentLoadingEventHandler,
                   IID_ICoreWebView2ContentLoadingEventHandler>(
          [weak](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) -> HRESULT {
            if (const auto self = weak.lock()) self->begin_document();
            return S_OK;
          })
          .get(),
      &token);
  // Registered on the web view, not on its frames: it hears only the top-level document, so a
  // frame inside the page never reaches the native side (frames' messages arrive only through
  // ICoreWebView2Frame handlers, which the shell does not add).
  web_view_->add_WebMessageReceived(
      make_handler<ICoreWebView2WebMessageReceivedEventHandler,
                   IID_ICoreWebView2WebMessageReceivedEventHandler>(
          [weak](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) -> HRESULT {
            if (const auto self = weak.lock(); self && !self->destroyed()) {
              self->handle_web_message(args);
            }
            return S_OK;
          })
          .get(),
      &token);
}

void WebView::recover_from_process_failures() {
  EventRegistrationToken token{};
  web_view_->add_ProcessFailed(
      make_handler<ICoreWebView2ProcessFailedEventHandler,
                   IID_ICoreWebView2ProcessFailedEventHandler>(
          [weak = weak_as<WebView>()](ICoreWebView2*,
                                      ICoreWebView2ProcessFailedEventArgs* args) -> HRESULT {
            COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
            if (FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
            // Later, from the message loop: the web view may be closed in answer, which its own
            // event handler must not do.
            post_to_main([weak, kind] {
              if (const auto self = weak.lock(); self && !self->destroyed()) {
                self->on_process_failed(kind);
              }
            });
            return S_OK;
          })
          .get(),
      &token);
}

void WebView::register_bridge_then_navigate() {
  // The first navigation waits for the script: a page that loaded without its bridge could not
  // reach the native side at all. Scripts the shell injects are not subject to the page's policy.
  const HRESULT started = web_view_->AddScriptToExecuteOnDocumentCreated(
      base::to_wide(bridge_script()).c_str(),
      make_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                   IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
          [weak = weak_as<WebView>()](HRESULT result, LPCWSTR) -> HRESULT {
            const auto self = weak.lock();
            if (!self || self->destroyed() || !self->web_view_) return S_OK;
            if (FAILED(result)) {
              fail_to_show_window(detail::runtime_of(self->app()).config.identity,
                                  describe_hresult("cannot add the bridge to the page", result));
            }
            self->creation_attempts_ = 0;
            self->navigate_to_start();
            return S_OK;
          })
          .get());
  if (FAILED(started)) {
    fail_to_show_window(detail::runtime_of(app()).config.identity,
                        describe_hresult("cannot add the bridge to the page", started));
  }
}

void WebView::navigate_to_start() {
  web_view_->Navigate(app_uri(base::to_wide(start_path_)).c_str());
}

void WebView::on_process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  switch (kind) {
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
    case COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED:
      // The page is gone or hangs; the program, a running installation included, lives on here and
      // the page picks up from it.
      if (web_view_) navigate_to_start();
      return;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED: {
      // The environment and its web view are dead for good: a new pair takes their place.
      close_web_view();
      if (++browser_restarts_ > kMaxBrowserRestarts) {
        fail_to_show_window(detail::runtime_of(app()).config.identity,
                            "the web view's browser process keeps ending");
      }
      creation_attempts_ = 0;
      create_environment();
      return;
    }
    default:
      // Helper processes (GPU, utility) are restarted by the runtime itself.
      return;
  }
}

void WebView::close_web_view() {
  if (controller_) controller_->Close();
  web_view_.reset();
  controller_.reset();
  page_server_.reset();
}

void WebView::handle_web_message(ICoreWebView2WebMessageReceivedEventArgs* args) {
  // The bridge posts strings; anything else, or a string without a call number, is not a call
  // and has nobody to answer.
  CoTaskText text;
  if (FAILED(args->TryGetWebMessageAsString(text.put())) || !text) return;
  const std::string message = base::to_utf8(text.view());
  const auto call = detail::parse_call_message(message);
  if (!call) return;
  CoTaskText source;
  const bool from_app_origin =
      SUCCEEDED(args->get_Source(source.put())) && source && is_app_uri(source.view());
  Responder responder = page_responder([this, number = call->call](const std::string& envelope) {
    if (web_view_)
      web_view_->PostWebMessageAsJson(
          base::to_wide(detail::reply_message(number, envelope)).c_str());
  });
  receive_page_message(from_app_origin, call->message, std::move(responder));
}

void WebView::focus_page() {
  if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

void WebView::post_event(const std::string& event, const std::string& payload_json) {
  if (web_view_) {
    web_view_->PostWebMessageAsJson(
        base::to_wide(detail::event_message(event, payload_json)).c_str());
  }
}

}  // namespace morvex::shell::win32
