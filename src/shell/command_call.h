// A page's call of one of the program's own commands.
#pragma once

#include <functional>
#include <string>

#include "shell/app_handle.h"
#include "shell/json.h"
#include "shell/responder.h"

namespace morvex::shell {

class CommandCall {
 public:
  CommandCall(std::string name, Json args, AppHandle app, Responder responder)
      : name_(std::move(name)),
        args_(std::move(args)),
        app_(std::move(app)),
        responder_(std::move(responder)) {}

  const std::string& name() const { return name_; }
  const Json& args() const { return args_; }
  const AppHandle& app() const { return app_; }

  void resolve(const Json& value) && { std::move(responder_).resolve(value); }
  void reject(const Json& value) && { std::move(responder_).reject(value); }

 private:
  std::string name_;
  Json args_;
  AppHandle app_;
  Responder responder_;
};

// Called on the main thread for every call that is not a shell operation. Returns false for a
// command the program does not serve; otherwise it has taken the call (moved from it) and
// answers it later.
using InvokeHandler = std::function<bool(CommandCall& call)>;

// The shell's answer to a command nobody serves.
std::string command_not_found_text(std::string_view name);

}  // namespace morvex::shell
