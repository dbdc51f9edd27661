// The shell's Linux backend: GTK 3 windows with WebKitGTK web views.
#include <gtk/gtk.h>
#include <malloc.h>

#include <vector>

#include "shell/detail/backend.h"
#include "shell/gtk/automation.h"
#include "shell/gtk/main_thread.h"
#include "shell/gtk/web_context.h"
#include "shell/gtk/window.h"

namespace morvex::shell::gtk {
namespace {

class GtkBackend final : public detail::Backend {
 public:
  detail::AppRuntime::MainThreadPoster main_thread_poster() override { return post_to_main; }

  void run(const AppHandle& app) override {
    const ShellConfig& config = detail::runtime_of(app).config;
    context_ = create_web_context(config);
    allow_automation(context_.get(), config.identity, [this]() -> WebKitWebView* {
      return windows_.empty() ? nullptr : windows_.front()->web_view();
    });
    for (const auto& window : config.windows) {
      windows_.push_back(WebKitWindow::open(app, window, context_.get()));
    }
    gtk_main();
  }

 private:
  GObjectPtr<WebKitWebContext> context_;
  std::vector<std::shared_ptr<WebKitWindow>> windows_;
};

}  // namespace
}  // namespace morvex::shell::gtk

namespace morvex::shell::detail {

std::expected<std::unique_ptr<Backend>, std::string> create_backend(const ShellConfig& config) {
  // The window process's threads mostly wait on the network, the page or a setup program. One
  // allocator arena serves them all; by default each would get its own and keep its pages.
  mallopt(M_ARENA_MAX, 1);
  // The program name names the window class and the web view's data directories.
  g_set_prgname(config.identity.identifier.c_str());
  g_set_application_name(config.identity.product_name.c_str());
  if (!gtk_init_check(nullptr, nullptr)) {
    return std::unexpected("cannot open a display: GTK could not be initialised");
  }
  return std::make_unique<gtk::GtkBackend>();
}

}  // namespace morvex::shell::detail
