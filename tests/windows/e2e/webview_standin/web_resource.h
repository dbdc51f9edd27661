// A request the web view makes of the host's WebResourceRequested handler, and the response the
// host builds through the environment.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tests/windows/e2e/webview_standin/com_object.h"
#include "tests/windows/e2e/webview_standin/webview2_stubs.h"

namespace standin {

// Fixed once made, and the address is all it carries: the method is GET for every request and
// there is no body.
class WebResourceRequest final
    : public ComObject<ICoreWebView2WebResourceRequestStub, IID_ICoreWebView2WebResourceRequest> {
 public:
  explicit WebResourceRequest(std::wstring uri) : uri_(std::move(uri)) {}

  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override;
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override;
  HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override;

 private:
  std::wstring uri_;
};

// Status, reason and content can still be changed through their setters until the view reads the
// response; the header text is settled at construction.
class WebResourceResponse final
    : public ComObject<ICoreWebView2WebResourceResponseStub, IID_ICoreWebView2WebResourceResponse> {
 public:
  WebResourceResponse(IStream* content, int status, std::wstring reason, std::wstring headers);

  HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override;
  HRESULT STDMETHODCALLTYPE put_Content(IStream* content) override;
  HRESULT STDMETHODCALLTYPE get_StatusCode(int* status) override;
  HRESULT STDMETHODCALLTYPE put_StatusCode(int status) override;
  HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* reason) override;
  HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR reason) override;

  // The headers as the host wrote them, one "Name: value" per line.
  const std::wstring& headers() const { return headers_; }

 private:
  // A counted reference, so the host may release the stream right after building the response.
  Ref<IStream> content_;
  int status_;
  std::wstring reason_;
  // Kept as one raw text; parse_headers splits it when the response is read.
  std::wstring headers_;
};

// One instance goes to every handler of the event, so a later handler can see or replace the
// response an earlier one set.
class WebResourceRequestedArgs final
    : public ComObject<ICoreWebView2WebResourceRequestedEventArgsStub,
                       IID_ICoreWebView2WebResourceRequestedEventArgs> {
 public:
  // Starts without a response; only put_Response supplies one.
  WebResourceRequestedArgs(Ref<WebResourceRequest> request,
                           COREWEBVIEW2_WEB_RESOURCE_CONTEXT context)
      : request_(std::move(request)), context_(context) {}

  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override;
  HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) override;
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override;
  HRESULT STDMETHODCALLTYPE
  get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) override;

  // Empty when no handler answered, which WebView::request reports as served false.
  const Ref<ICoreWebView2WebResourceResponse>& response() const { return response_; }

 private:
  Ref<WebResourceRequest> request_;
  // DOCUMENT for a navigation and FETCH for a fetch by the page, as WebView passes them.
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT context_;
  Ref<ICoreWebView2WebResourceResponse> response_;
};

}  // namespace standin
