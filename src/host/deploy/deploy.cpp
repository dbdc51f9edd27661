#include "host/deploy/deploy.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string_view>

#include "base/file_system.h"
#include "base/native_environment.h"
#include "core/http/stop_request.h"
#include "core/install/install_lock.h"
#include "host/busy.h"
#include "host/config.h"
#include "host/deploy/app_outcome.h"
#include "host/deploy/exit_codes.h"
#include "host/deploy/layout.h"
#include "host/deploy/listing.h"
#include "host/deploy/quiet_output.h"
#include "host/deploy/redact.h"
#include "host/deploy/result_file.h"
#include "host/deploy/run_log.h"
#include "host/deploy/source_location.h"
#include "host/deploy/stop_on_request.h"
#include "host/deploy/terminal_progress.h"
#include "host/deploy/unattended_install.h"
#include "host/parent_console.h"
#include "host/system_account.h"

namespace morvex::host {
namespace {

constexpr std::string_view kProgram = "morvex-installer";
constexpr std::string_view kAnotherInstall =
    "Another installation is running. Try again when it has finished.";
constexpr std::string_view kSystemAccount =
    "The apps install for the signed-in user, not for the device: run the installer in the "
    "user's context, not as SYSTEM.";
constexpr const char* kProxyVariables[] = {"HTTPS_PROXY", "https_proxy", "ALL_PROXY",
                                           "all_proxy",   "NO_PROXY",    "no_proxy"};

void write_to(std::FILE* stream, std::string_view text) {
  const std::string shown = redact_credentials(text);
  std::fwrite(shown.data(), 1, shown.size(), stream);
  std::fflush(stream);
}

int usage_error(std::string_view message) {
  write_to(stderr, std::string(kProgram) + ": " + std::string(message) + "\n\n" + usage_text());
  return exit_code(ExitReason::usage);
}

// What a run says on standard error: nothing with --quiet.
class Messages {
 public:
  explicit Messages(bool quiet) : quiet_(quiet) {}
  void say(std::string_view line) const {
    if (!quiet_) write_to(stderr, std::string(kProgram) + ": " + std::string(line) + "\n");
  }

 private:
  bool quiet_;
};

void record_start(core::Journal& log, std::span<const std::string> args,
                  const core::ReleaseSource& source) {
  std::string command(kProgram);
  for (const std::string& arg : args)
    command += " " + arg;
  log.record(std::string(kProductName) + " " + std::string(kVersion) + ": " + command);
  log.record("source: " + (source.folder.empty() ? source.base_url : source.folder.text()) +
             ", target " + source.platform_target);
  for (const char* name : kProxyVariables) {
    if (const auto value = base::native_environment_value(name)) {
      log.record(std::string(name) + "=" + redact_proxy_setting(*value));
    }
  }
}

struct Run {
  const DeployOptions& options;
  std::span<const std::string> args;
  core::ReleaseSource source;
  Messages messages;
};

// The shared frame of --install and --layout: the result file checked, the log opened, stop
// requests heard, the work done, then the result written and the exit code returned.
template <class Work>
int run_logged(Run& run, Work&& work) {
  const DeployOptions& options = run.options;
  std::optional<base::Path> result_path;
  if (options.result) {
    result_path = base::Path(*options.result);
    if (auto writable = check_result_writable(*result_path); !writable) {
      return usage_error(writable.error());
    }
  }
  std::optional<base::Path> log_path;
  if (options.log) log_path = base::Path(*options.log);
  auto log = RunLog::open(log_path);
  if (!log) {
    if (options.log) return usage_error(log.error());
    run.messages.say(log.error() + "; going on without a log");
  }
  core::Journal& journal = log ? static_cast<core::Journal&>(**log) : core::Journal::none();
  record_start(journal, run.args, run.source);

  const auto say_log_path = [&] {
    if (log) run.messages.say("the log is " + (*log)->path().text());
  };
  const auto end = [&](ExitReason reason, const std::vector<AppOutcome>& outcomes) {
    const int code = exit_code(reason);
    if (result_path) {
      if (auto written = write_result(*result_path, result_json(outcomes, code)); !written) {
        journal.record(written.error());
        run.messages.say(written.error());
      }
    }
    journal.record("exit code " + std::to_string(code) + ": " + std::string(exit_meaning(reason)));
    if (reason != ExitReason::done) say_log_path();
    return code;
  };

  auto working = std::make_shared<Busy>();
  working->try_take();
  const auto refuse = [&](ExitReason reason, std::string_view text) {
    journal.record(text);
    run.messages.say(text);
    std::vector<AppOutcome> outcomes;
    for (const std::string& division : options.apps)
      outcomes.push_back(
          AppOutcome{.division = division, .reason = reason, .failure = std::string(text)});
    const int code = end(reason, outcomes);
    working->release();
    return code;
  };
  auto stop_guard = stop_on_request(working, journal);
  if (!stop_guard) return refuse(ExitReason::cannot_start, "cannot start: " + stop_guard.error());
  const int code = work(journal, refuse, end);
  working->release();
  return code;
}

int install(Run& run) {
  return run_logged(run, [&](core::Journal& journal, auto& refuse, auto& end) {
    if (runs_as_system_account()) return refuse(ExitReason::wrong_account, kSystemAccount);
    auto lock = core::InstallLock::try_take();
    if (!lock) {
      return refuse(ExitReason::cannot_start, "cannot take the install lock: " + lock.error());
    }
    if (!*lock) return refuse(ExitReason::another_install, kAnotherInstall);
    journal.record("install lock taken");

    TerminalProgress progress(run.options.apps,
                              run.options.quiet ? TerminalKind::none : standard_error_terminal());
    const auto outcomes = install_unattended(
        run.options.apps, run.source, journal, progress, [&](const AppOutcome& outcome) {
          progress.finish(outcome.division,
                          outcome.reason == ExitReason::done
                              ? "installed " + outcome.package->version
                              : std::string(outcome_name(outcome.reason)) + ": " + outcome.failure);
        });
    for (const AppOutcome& outcome : outcomes) {
      if (outcome.reason != ExitReason::done) {
        run.messages.say(outcome.division + ": " + outcome.failure);
      }
    }
    return end(overall_reason(outcomes, core::stop_requested()), outcomes);
  });
}

int layout(Run& run) {
  return run_logged(run, [&](core::Journal& journal, auto&, auto& end) {
    TerminalProgress progress(run.options.apps,
                              run.options.quiet ? TerminalKind::none : standard_error_terminal());
    // Left as given when the current folder cannot be found: creating it then says what is wrong.
    const base::Path given(*run.options.layout_dir);
    const auto directory = base::absolute_path(given).value_or(given);
    const auto outcomes = make_layout(
        run.options.apps, directory, run.source, journal, progress, [&](const AppOutcome& outcome) {
          progress.finish(outcome.division,
                          outcome.reason == ExitReason::done
                              ? "laid out " + outcome.package->version
                              : std::string(outcome_name(outcome.reason)) + ": " + outcome.failure);
        });
    for (const AppOutcome& outcome : outcomes) {
      if (outcome.reason != ExitReason::done) {
        run.messages.say(outcome.division + ": " + outcome.failure);
      }
    }
    return end(overall_reason(outcomes, core::stop_requested()), outcomes);
  });
}

int list(Run& run) {
  const auto catalog = read_catalog(run.source, core::Journal::none());
  write_to(stdout, run.options.json ? catalog_json(catalog) : catalog_text(catalog));
  return exit_code(overall_reason(catalog, false));
}

}  // namespace

int run_deploy(std::span<const std::string> args, SwitchStyle style) {
  attach_parent_console();
  const auto options = parse_deploy_options(args, style);
  if (!options) return usage_error(options.error());
  switch (options->action) {
    case DeployAction::help:
      write_to(stdout, usage_text());
      return exit_code(ExitReason::done);
    case DeployAction::version:
      write_to(stdout, std::string(kProductName) + " " + std::string(kVersion) + "\n");
      return exit_code(ExitReason::done);
    default:
      break;
  }
  if (options->quiet) silence_standard_output();
  Run run{*options, args, core::ReleaseSource::built_in(), Messages(options->quiet)};
  if (options->source) {
    if (auto applied = apply_source_location(*options->source, run.source); !applied) {
      return usage_error(applied.error());
    }
  }
  if (options->target) run.source.platform_target = *options->target;
  if (options->action == DeployAction::list) return list(run);
  if (options->action == DeployAction::layout) return layout(run);
  return install(run);
}

}  // namespace morvex::host
