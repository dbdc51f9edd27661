/*
 * Answers the web view's requests for addresses under the app's origin from the embedded asset
 * table. answer() reduces the address to a path, looks it up and chooses status and headers;
 * respond() wraps the body in a stream and has the WebView2 environment build the response. If a
 * step fails, the request is left without a response from here.
 */
#include "shell/win32/page_server.h"

#include <shlwapi.h>

#include "base/wide_text_win32.h"
#include "shell/win32/app_origin.h"
#include "shell/win32/co_task_text.h"

namespace morvex::shell::win32 {

PageServer::PageServer(ComPtr<ICoreWebView2Environment> environment, AssetTable assets,
                       std::string content_security_policy)
    : environment_(std::move(environment)),
      assets_(assets),
      content_security_policy_(base::to_wide(content_security_policy)) {}

void PageServer::answer(ICoreWebView2WebResourceRequestedEventArgs* args) const {
  ComPtr<ICoreWebView2WebResourceRequest> request;
  if (FAILED(args->get_Request(request.put())) || !request) return;
  CoTaskText uri;
  // This check must come before app_path(), which cuts off the origin's length without comparing
  // it.
  if (FAILED(request->get_Uri(uri.put())) || !is_app_uri(uri.view())) return;

  // Query and fragment play no part in the lookup: /app.css?v=2 is served as /app.css.
  const auto served = assets_.serve(base::to_utf8(app_path(uri.view())));
  ComPtr<ICoreWebView2WebResourceResponse> response;
  if (!served) {
    response =
        respond(404, L"Not Found", served.error(), L"Content-Type: text/plain; charset=utf-8");
  } else {
    // Without the type in the headers, nosniff would drop the style sheet.
    std::wstring headers = L"Content-Type: " + base::to_wide(served->content_type) +
                           L"\r\nX-Content-Type-Options: nosniff";
    // Header lines are separated by CRLF, so each addition starts with one and the last line has
    // none.
    if (served->is_document) headers += L"\r\nContent-Security-Policy: " + content_security_policy_;
    response = respond(200, L"OK", served->body, headers);
  }
  if (response) args->put_Response(response.get());
}

// Returns an empty pointer when the stream can't be created, which is why answer() tests the
// result before putting it.
ComPtr<ICoreWebView2WebResourceResponse> PageServer::respond(int status, const wchar_t* reason,
                                                             const std::string& body,
                                                             const std::wstring& headers) const {
  // The stream keeps a copy of the body.
  const auto stream = ComPtr<IStream>::adopt(SHCreateMemStream(
      reinterpret_cast<const BYTE*>(body.data()), static_cast<UINT>(body.size())));
  ComPtr<ICoreWebView2WebResourceResponse> response;
  if (!stream) return response;
  environment_->CreateWebResourceResponse(stream.get(), status, reason, headers.c_str(),
                                          response.put());
  return response;
}

}  // namespace morvex::shell::win32
