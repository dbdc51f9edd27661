/*
 * Implements the objects of one resource request: what the view asks, what the host answers and
 * the event arguments that join the two. The host's handler reads the request and sets its answer
 * with put_Response; WebView::request then takes it from the arguments and reads it.
 */
#include "tests/windows/e2e/webview_standin/web_resource.h"

#include "tests/windows/e2e/webview_standin/text.h"

namespace standin {

HRESULT WebResourceRequest::get_Uri(LPWSTR* uri) {
  return give_text(uri_, uri);
}

HRESULT WebResourceRequest::get_Method(LPWSTR* method) {
  return give_text(L"GET", method);
}

HRESULT WebResourceRequest::get_Content(IStream** content) {
  // A GET has no body.
  if (content == nullptr) return E_POINTER;
  *content = nullptr;
  // Success comes with a null stream, so a caller must test the pointer and not just the result.
  return S_OK;
}

// Holds the host's stream rather than a copy of its bytes; they are drawn when the response is
// read, from wherever the stream then stands.
WebResourceResponse::WebResourceResponse(IStream* content, int status, std::wstring reason,
                                         std::wstring headers)
    : content_(Ref<IStream>::retain(content)),
      status_(status),
      reason_(std::move(reason)),
      headers_(std::move(headers)) {}

HRESULT WebResourceResponse::get_Content(IStream** content) {
  return give(content_, content);
}

HRESULT WebResourceResponse::put_Content(IStream* content) {
  content_ = Ref<IStream>::retain(content);
  return S_OK;
}

HRESULT WebResourceResponse::get_StatusCode(int* status) {
  if (status == nullptr) return E_POINTER;
  *status = status_;
  return S_OK;
}

HRESULT WebResourceResponse::put_StatusCode(int status) {
  status_ = status;
  return S_OK;
}

HRESULT WebResourceResponse::get_ReasonPhrase(LPWSTR* reason) {
  return give_text(reason_, reason);
}

// Null clears the phrase, as argument_text turns it into an empty string.
HRESULT WebResourceResponse::put_ReasonPhrase(LPCWSTR reason) {
  reason_ = argument_text(reason);
  return S_OK;
}

HRESULT WebResourceRequestedArgs::get_Request(ICoreWebView2WebResourceRequest** request) {
  return give(request_, request);
}

HRESULT WebResourceRequestedArgs::get_Response(ICoreWebView2WebResourceResponse** response) {
  return give(response_, response);
}

// A second call replaces the first answer, so among several handlers the last to set one wins. The
// reference taken keeps the response alive after the handler has released its own.
HRESULT WebResourceRequestedArgs::put_Response(ICoreWebView2WebResourceResponse* response) {
  response_ = Ref<ICoreWebView2WebResourceResponse>::retain(response);
  return S_OK;
}

HRESULT WebResourceRequestedArgs::get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) {
  if (context == nullptr) return E_POINTER;
  *context = context_;
  return S_OK;
}

}  // namespace standin
