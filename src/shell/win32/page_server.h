// Answers the web view's requests under the app's origin from the embedded asset table.
#pragma once

#include <windows.h>
// The SDK header wants the declarations of windows.h first.
#include <WebView2.h>

#include <string>

#include "shell/assets.h"
#include "shell/win32/com_ptr.h"

namespace morvex::shell::win32 {

class PageServer {
 public:
  PageServer(ComPtr<ICoreWebView2Environment> environment, AssetTable assets,
             std::string content_security_policy);

  // For a WebResourceRequested event: sets the response to the asset, with its content type and,
  // on the document, the content security policy. Requests outside the origin are left alone.
  void answer(ICoreWebView2WebResourceRequestedEventArgs* args) const;

 private:
  ComPtr<ICoreWebView2WebResourceResponse> respond(int status, const wchar_t* reason,
                                                   const std::string& body,
                                                   const std::wstring& headers) const;

  ComPtr<ICoreWebView2Environment> environment_;
  AssetTable assets_;
  std::wstring content_security_policy_;
};

}  // namespace morvex::shell::win32
