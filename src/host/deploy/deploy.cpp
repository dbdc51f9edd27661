/*
 * Runs one command-line mode from its arguments to its exit code. run_deploy settles the options
 * and the release source, then hands a Run to list, layout or install. The last two go through
 * run_logged, which opens the log, checks the result file and listens for stop requests around the
 * work. Inside it run_apps drives the pipeline, shows progress and turns the outcomes into the
 * result file and exit code. Refusals found before any app is tried take the same ending, so they
 * too reach the log and the result file.
 */
#include "host/deploy/deploy.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "base/file_system.h"
#include "base/native_environment.h"
#include "core/http/stop_request.h"
#include "core/install/install_lock.h"
#include "core/install/installed_record.h"
#include "core/install/pipeline.h"
#include "core/install/release_store.h"
#include "core/manifest/utc_time.h"
#include "host/busy.h"
#include "host/deploy/app_outcome.h"
#include "host/deploy/exit_codes.h"
#include "host/deploy/layout.h"
#include "host/deploy/listing.h"
#include "host/deploy/parent_console.h"
#include "host/deploy/quiet_output.h"
#include "host/deploy/redact.h"
#include "host/deploy/result_file.h"
#include "host/deploy/run_log.h"
#include "host/deploy/source_location.h"
#include "host/deploy/stop_on_request.h"
#include "host/deploy/system_account.h"
#include "host/deploy/terminal_progress.h"
#include "host/product.h"

namespace morvex::host {
namespace {

constexpr std::string_view kProgram = "morvex-installer";
constexpr std::string_view kAnotherInstall =
    "Another installation is running. Try again when it has finished.";
constexpr std::string_view kSystemAccount =
    "The apps install for the signed-in user, not for the device: run the installer in the "
    "user's context, not as SYSTEM.";
constexpr std::string_view kExpiredNeedsFolder =
    "--allow-expired takes a folder source: give --source DIR with a layout";
// Both spellings are listed because environment names are case-sensitive on Linux.
constexpr const char* kProxyVariables[] = {"HTTPS_PROXY", "https_proxy", "ALL_PROXY",
                                           "all_proxy",   "NO_PROXY",    "no_proxy"};

// Credentials are redacted here, at the last step, so callers may pass text that quotes a source
// or an error as it is. The flush keeps the order right when both streams go to one place.
void write_to(std::FILE* stream, std::string_view text) {
  const std::string shown = redact_credentials(text);
  std::fwrite(shown.data(), 1, shown.size(), stream);
  std::fflush(stream);
}

// Bypasses Messages, so a bad command line is explained even with --quiet. Returns the exit code,
// so that callers can return the call itself.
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
                  const core::ReleaseStore& store) {
  std::string command(kProgram);
  for (const std::string& arg : args)
    command += " " + arg;
  log.record(std::string(kProductName) + " " + std::string(kVersion) + ": " + command);
  log.record("source: " + store.place() + ", target " + store.source().platform_target);
  for (const char* name : kProxyVariables) {
    // Only variables that are set get a line. A proxy setting can carry a user name and password,
    // hence its own redaction.
    if (const auto value = base::native_environment_value(name)) {
      log.record(std::string(name) + "=" + redact_proxy_setting(*value));
    }
  }
}

// Borrows the options and arguments, which live in run_deploy's frame and must outlast it;
// LoggedRun in turn keeps a pointer to the Run. Only the store is owned.
struct Run {
  const DeployOptions& options;
  std::span<const std::string> args;
  std::unique_ptr<core::ReleaseStore> store;
  Messages messages;
};

// A run of --install or --layout from its start to its end: where its result goes and its log.
class LoggedRun {
 public:
  // The result file checked and the log opened; else the exit code of the usage error said.
  static std::expected<LoggedRun, int> begin(const Run& run) {
    const DeployOptions& options = run.options;
    std::optional<base::Path> result_path;
    if (options.result) {
      result_path = base::Path(*options.result);
      // Tested before any work, so an unusable path ends as a usage error instead of being found
      // out once the apps are installed.
      if (auto writable = check_result_writable(*result_path); !writable) {
        return std::unexpected(usage_error(writable.error()));
      }
    }
    std::optional<base::Path> log_path;
    if (options.log) log_path = base::Path(*options.log);
    auto log = RunLog::open(log_path);
    // A log asked for with --log must open, or the run ends as a usage error. Without --log, a
    // failure is only mentioned and the run goes on with a null log.
    if (!log) {
      if (options.log) return std::unexpected(usage_error(log.error()));
      run.messages.say(log.error() + "; going on without a log");
    }
    LoggedRun logged(run, std::move(result_path), log ? std::move(*log) : nullptr);
    record_start(logged.journal(), run.args, *run.store);
    return logged;
  }

  // Usable without a log too: entries then go to the journal that none() gives. The log sits
  // behind a unique_ptr, so the reference stays valid when the LoggedRun is moved.
  core::Journal& journal() const { return log_ ? *log_ : core::Journal::none(); }

  // The result written, the exit logged and, after a failure, where the log is said.
  int end(ExitReason reason, const std::string& result) const {
    const int code = exit_code(reason);
    // A result that cannot be written is logged and said but leaves the exit code alone, which
    // still tells how the apps fared.
    if (result_path_) {
      if (auto written = write_result(*result_path_, result); !written) {
        journal().record(written.error());
        run_->messages.say(written.error());
      }
    }
    journal().record("exit code " + std::to_string(code) + ": " +
                     std::string(exit_meaning(reason)));
    if (reason != ExitReason::done && log_) run_->messages.say("the log is " + log_->path().text());
    return code;
  }

  int end(ExitReason reason, std::span<const core::AppOutcome> outcomes) const {
    // The code goes into the file as well, computed from the same reason as the one returned, so
    // the two agree.
    return end(reason, result_json(outcomes, exit_code(reason)));
  }

  // Ends the run before any app was tried: each asked app refused with the same text.
  int refuse(ExitReason reason, std::string_view text) const {
    journal().record(text);
    run_->messages.say(text);
    return end(reason,
               refusal_json(run_->options.apps, exit_row(reason).refusal, text, exit_code(reason)));
  }

 private:
  LoggedRun(const Run& run, std::optional<base::Path> result_path, std::unique_ptr<RunLog> log)
      : run_(&run), result_path_(std::move(result_path)), log_(std::move(log)) {}

  const Run* run_;
  std::optional<base::Path> result_path_;
  std::unique_ptr<RunLog> log_;
};

// Runs work between the run's start and end with stop requests heard. The working flag is set
// until the run has written its log and result, and cleared before the guard goes, which may
// wait for it.
template <class Work>
int run_logged(const Run& run, Work&& work) {
  auto logged = LoggedRun::begin(run);
  // The error is already an exit code, and its message has been printed by usage_error.
  if (!logged) return logged.error();
  auto working = std::make_shared<Busy>();
  auto stop_guard = stop_on_request(working, logged->journal());
  if (!stop_guard) {
    return logged->refuse(ExitReason::cannot_start, "cannot start: " + stop_guard.error());
  }
  // Declared after the guard, so it is destroyed first and the flag is clear when the guard goes.
  // It needs a name: an unnamed lease would give the flag back at once.
  const auto lease = BusyLease::take(*working);
  // The work's return value is complete before the locals are destroyed, so the log and result are
  // written while the flag is still set.
  return work(*logged);
}

// An app's end as the terminal shows it.
std::string ending_text(const core::AppOutcome& outcome, std::string_view done) {
  if (exit_reason(outcome.outcome) != ExitReason::done) {
    return std::string(core::outcome_word(outcome.outcome)) + ": " + outcome.failure;
  }
  // From here on the outcome must carry its package, and `expires` must be set when
  // `expired_release` is. With `done` as "installed", version 2.1.0 reads "installed 2.1.0", or
  // "up to date 2.1.0" when nothing had to be done.
  const std::string& version = outcome.package->version;
  if (outcome.outcome == core::Outcome::up_to_date) return "up to date " + version;
  std::string text = std::string(done) + " " + version;
  if (outcome.expired_release) {
    text +=
        ", an expired release (expired " + core::format_utc_time(*outcome.package->expires) + ")";
  }
  return text;
}

// The apps of --install and --layout on the pipeline: each shown as it ends, every failure
// said, the run ended with the first failure's reason.
template <class Pipeline>
int run_apps(const Run& run, const LoggedRun& logged, std::string_view done, Pipeline&& pipeline) {
  // Quiet runs still get a progress object, since the pipeline needs a sink for its events; its
  // terminal kind is none.
  TerminalProgress progress(run.options.apps,
                            run.options.quiet ? TerminalKind::none : standard_error_terminal());
  // Captures locals by reference, so it is valid only during the pipeline call below.
  const auto ended = [&](const core::AppOutcome& outcome) {
    progress.finish(outcome.division, ending_text(outcome, done));
  };
  const auto outcomes = pipeline(
      core::PipelineWatchers{.events = progress, .journal = logged.journal(), .ended = ended});
  for (const core::AppOutcome& outcome : outcomes) {
    if (exit_reason(outcome.outcome) != ExitReason::done) {
      run.messages.say(outcome.division + ": " + outcome.failure);
    }
  }
  // The stop flag is read after the pipeline returns, so a stop request ends the run as
  // interrupted even if the apps all finished.
  return logged.end(overall_reason(outcomes, core::stop_requested()), outcomes);
}

int install(const Run& run) {
  return run_logged(run, [&](const LoggedRun& logged) {
    // Tested first, so a run under the wrong account touches neither the lock nor the record.
    if (runs_as_system_account()) return logged.refuse(ExitReason::wrong_account, kSystemAccount);
    // Two layers: an error means the lock could not be made, an empty value that someone else
    // holds it. They get different exit codes. Once taken, it is held until this lambda returns,
    // after the result is written.
    auto lock = core::InstallLock::try_take();
    if (!lock) {
      return logged.refuse(ExitReason::cannot_start,
                           "cannot take the install lock: " + lock.error());
    }
    if (!*lock) return logged.refuse(ExitReason::another_install, kAnotherInstall);
    logged.journal().record("install lock taken");
    auto record = core::InstalledRecord::users();
    // Installing needs the record, so failing to open it refuses the run, whereas list goes on
    // without one.
    if (!record) return logged.refuse(ExitReason::cannot_start, "cannot start: " + record.error());
    logged.journal().record("record of installed releases: " + record->path().text());
    const DeployOptions& options = run.options;
    // The policy only points to the record, which therefore has to stay in this scope until
    // run_apps returns.
    const core::InstallPolicy policy{.record = &*record,
                                     .allow_downgrade = options.allow_downgrade,
                                     .allow_expired = options.allow_expired,
                                     .skip_up_to_date = !options.reinstall};
    return run_apps(run, logged, "installed", [&](const core::PipelineWatchers& watchers) {
      return core::install_apps(options.apps, *run.store, policy, watchers);
    });
  });
}

// Takes no install lock and checks no account, because a layout only stores files and sets nothing
// up.
int layout(const Run& run) {
  return run_logged(run, [&](const LoggedRun& logged) {
    // Left as given when the current folder cannot be found: creating it then says what is wrong.
    const base::Path given(*run.options.layout_dir);
    const auto directory = base::absolute_path(given).value_or(given);
    return run_apps(run, logged, "laid out", [&](const core::PipelineWatchers& watchers) {
      return make_layout(run.options.apps, directory, *run.store, watchers);
    });
  });
}

int list(const Run& run) {
  // Without a record the catalog still lists, with nothing shown as installed.
  const auto record = core::InstalledRecord::users();
  const auto catalog = read_catalog(*run.store, record ? &*record : nullptr);
  write_to(stdout, run.options.json ? catalog_json(catalog) : catalog_text(catalog));
  // The catalog is printed in full either way; one entry without a release is enough for the
  // catalog exit code.
  const bool all_listed = std::ranges::all_of(
      catalog, [](const CatalogEntry& entry) { return entry.release.has_value(); });
  return exit_code(all_listed ? ExitReason::done : ExitReason::catalog);
}

}  // namespace

int run_deploy(std::span<const std::string> args, SwitchStyle style) {
  // Comes before parsing, because a usage error already writes to the console.
  attach_parent_console();
  const auto options = parse_deploy_options(args, style);
  if (!options) return usage_error(options.error());
  // Help and version are answered before --quiet is applied and before a source is opened.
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
  auto source = core::ReleaseSource::built_in();
  if (options->source) {
    if (auto applied = apply_source_location(*options->source, source); !applied) {
      return usage_error(applied.error());
    }
  }
  // Set after the source location, so an explicit target has the last word.
  if (options->target) source.platform_target = *options->target;
  // Must follow apply_source_location, as the test looks at the folder the source ended up with.
  if (options->allow_expired && source.folder.empty()) return usage_error(kExpiredNeedsFolder);
  const Run run{*options, args, core::open_release_store(std::move(source)),
                Messages(options->quiet)};
  if (options->action == DeployAction::list) return list(run);
  if (options->action == DeployAction::layout) return layout(run);
  // Whatever is not handled above installs, so a new action needs its own branch before this line.
  return install(run);
}

}  // namespace morvex::host
