// The peer of the start-up benchmark: about the least a WebKitGTK program needs to open a window
// with the installer's embedded page, served the same way (Brotli-decompressed from the same
// table, under the same scheme, with the web process sandboxed as the installer's is).
//
//   morvex-minimal-webkit [--no-hardware-acceleration]
//
// With the option its view paints without GPU compositing, as the installer's does: the pair then
// shows what the installer's shell costs on top of the same rendering.
#include <brotli/decode.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "shell/assets.h"

namespace morvex::host {
extern const std::span<const shell::EmbeddedAsset> kPageAssets;
}

namespace {

const morvex::shell::EmbeddedAsset* find(std::string_view path) {
  const morvex::shell::EmbeddedAsset* document = nullptr;
  for (const auto& asset : morvex::host::kPageAssets) {
    if (asset.path == path) return &asset;
    if (asset.path == "/index.html") document = &asset;
  }
  return document;
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  const morvex::shell::EmbeddedAsset* found = find(webkit_uri_scheme_request_get_path(request));
  if (found == nullptr) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no page document");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  auto* body = static_cast<std::uint8_t*>(g_malloc(found->size + 1));
  std::size_t size = found->size;
  BrotliDecoderDecompress(found->brotli.size(), found->brotli.data(), &size, body);
  GInputStream* stream =
      g_memory_input_stream_new_from_data(body, static_cast<gssize>(size), g_free);
  const std::string content_type(found->content_type);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(size),
                                   content_type.c_str());
  g_object_unref(stream);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  const bool no_hardware_acceleration =
      argc > 1 && std::string_view(argv[1]) == "--no-hardware-acceleration";
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  webkit_web_context_register_uri_scheme(context, "morvex", serve, nullptr, nullptr);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Minimal WebKitGTK");
  gtk_window_set_default_size(GTK_WINDOW(window), 640, 610);
  WebKitSettings* settings = webkit_settings_new();
  if (no_hardware_acceleration) {
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  GtkWidget* view = GTK_WIDGET(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings, nullptr));
  g_object_unref(settings);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "morvex://app/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
