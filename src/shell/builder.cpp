#include "shell/builder.h"

#include <cstdio>
#include <cstdlib>

#include "shell/detail/backend.h"
#include "shell/detail/runtime.h"
#include "shell/detail/single_instance.h"

namespace morvex::shell {
namespace {

// Returns the first fault found, or nothing when the configuration is usable.
std::optional<std::string> configuration_fault(const ShellConfig& config) {
  if (config.identity.identifier.empty()) return "the application identifier is empty";
  if (config.windows.empty()) return "no window is configured";
  if (config.assets.document() == nullptr) {
    return "the page document " + std::string(config.assets.document_path()) +
           " is not among the embedded assets";
  }
  if (auto unknown = config.permissions.unknown_operation()) {
    return "the permission set grants `" + *unknown + "`, which the shell does not offer";
  }
  return std::nullopt;
}

}  // namespace

App::App(AppHandle handle, std::unique_ptr<detail::Backend> backend,
         std::unique_ptr<detail::InstanceGuard> guard, SecondStartCallback on_second_start)
    : handle_(std::move(handle)),
      backend_(std::move(backend)),
      guard_(std::move(guard)),
      on_second_start_(std::move(on_second_start)) {}

App::App(App&&) noexcept = default;
App& App::operator=(App&&) noexcept = default;
App::~App() = default;

void App::run() && {
  if (guard_ && on_second_start_) {
    guard_->listen([app = handle_, callback = on_second_start_](detail::SecondStart start) {
      detail::runtime_of(app).post_to_main([app, callback, start = std::move(start)]() mutable {
        callback(app, std::move(start.args), std::move(start.cwd));
      });
    });
  }
  backend_->run(handle_);
  std::fflush(nullptr);
  // Blocking jobs (a manifest fetch, say) may still be running; ending without destructors
  // keeps them from meeting torn-down state.
  std::_Exit(0);
}

Builder& Builder::single_instance(SecondStartCallback on_second_start) {
  on_second_start_ = std::move(on_second_start);
  return *this;
}

Builder& Builder::on_window_event(WindowEventHandler handler) {
  window_handlers_.push_back(std::move(handler));
  return *this;
}

Builder& Builder::invoke_handler(InvokeHandler handler) {
  invoke_ = std::move(handler);
  return *this;
}

std::expected<App, std::string> Builder::build(ShellConfig config) && {
  if (!errors_.empty()) return std::unexpected(errors_.front());
  if (auto fault = configuration_fault(config)) return std::unexpected(*fault);

  // Before the display is touched, so that a second start never needs one.
  std::unique_ptr<detail::InstanceGuard> guard;
  if (on_second_start_) {
    auto claim = detail::claim_instance(config.identity.identifier, detail::current_start());
    if (!claim) return std::unexpected("single instance: " + claim.error());
    if (std::holds_alternative<detail::HandedOver>(*claim)) {
      std::fflush(nullptr);
      std::exit(0);
    }
    guard =
        std::make_unique<detail::InstanceGuard>(std::move(std::get<detail::InstanceGuard>(*claim)));
  }

  auto backend = detail::create_backend(config);
  if (!backend) return std::unexpected(backend.error());

  auto runtime = std::make_shared<detail::AppRuntime>(
      std::move(config), std::move(states_), std::move(invoke_), std::move(window_handlers_));
  runtime->set_main_thread_poster((*backend)->main_thread_poster());
  return App(AppHandle(std::move(runtime)), std::move(*backend), std::move(guard),
             on_second_start_.value_or(nullptr));
}

}  // namespace morvex::shell
