/*
 * Creates a sandboxed WebKit context and answers requests under the app's own URI scheme from the
 * configured asset table. create_web_context hands WebKit a Site, which comes back to serve as its
 * data pointer with each request. serve then finishes the request with a body and headers, or ends
 * it through fail.
 */
#include "shell/gtk/web_context.h"

#include <libsoup/soup.h>

#include <string>

#include "shell/gtk/app_origin.h"

namespace morvex::shell::gtk {
namespace {

// Allocated at registration and deleted by WebKit's destroy callback, so serve does not need the
// ShellConfig itself.
struct Site {
  AssetTable assets;
  std::string content_security_policy;
};

using SoupHeadersPtr = base::Owned<SoupMessageHeaders, soup_message_headers_unref>;
using GBytesPtr = base::Owned<GBytes, g_bytes_unref>;

// A string_view need not end in a null character, so the length is passed along through %.*s.
void fail(WebKitURISchemeRequest* request, std::string_view message) {
  GErrorPtr error(g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%.*s",
                              static_cast<int>(message.size()), message.data()));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const Site& site = *static_cast<const Site*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (uri == nullptr || !is_app_uri(uri)) {
    fail(request, "not an address of the app");
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  // A null or empty path stands for the root and gets the same answer as /.
  auto served = site.assets.serve(path != nullptr && path[0] != '\0' ? path : "/");
  if (!served) {
    fail(request, served.error());
    return;
  }

  // Read before the move below, after which served->body no longer has a dependable size.
  const auto size = static_cast<gint64>(served->body.size());
  // The body moves to the heap so that GBytes can refer to it without copying. WebKit may read the
  // stream after this function returns; the callback deletes the string when the last reference to
  // the bytes goes.
  auto* body = new std::string(std::move(served->body));
  GBytesPtr bytes(g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer owned) { delete static_cast<std::string*>(owned); },
      body));
  auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  auto response = GObjectPtr<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), size));

  const std::string content_type(served->content_type);
  SoupHeadersPtr headers(soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE));
  // WebKit takes the type from these headers once they are set: without it, nosniff would
  // silently drop the style sheet.
  soup_message_headers_append(headers.get(), "Content-Type", content_type.c_str());
  soup_message_headers_append(headers.get(), "X-Content-Type-Options", "nosniff");
  // A content security policy governs the document and what it loads, so the other assets go
  // without the header.
  if (served->is_document) {
    soup_message_headers_append(headers.get(), "Content-Security-Policy",
                                site.content_security_policy.c_str());
  }
  webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
  webkit_uri_scheme_response_set_content_type(response.get(), content_type.c_str());
  // The response takes ownership of the headers.
  webkit_uri_scheme_response_set_http_headers(response.get(), headers.release());
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

GObjectPtr<WebKitWebContext> create_web_context(const ShellConfig& config) {
  auto context = GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new());
  // The sandbox can be switched on only before the context has started a web process, so this must
  // stay ahead of the first web view.
  webkit_web_context_set_sandbox_enabled(context.get(), TRUE);

  const std::string scheme(kAppScheme);
  webkit_web_context_register_uri_scheme(context.get(), scheme.c_str(), serve,
                                         new Site{config.assets, config.content_security_policy},
                                         [](gpointer site) { delete static_cast<Site*>(site); });
  // A secure context like https, so the page gets the same platform features as on Windows.
  webkit_security_manager_register_uri_scheme_as_secure(
      webkit_web_context_get_security_manager(context.get()), scheme.c_str());
  return context;
}

}  // namespace morvex::shell::gtk
