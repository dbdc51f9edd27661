// The guard as a termination signal finds it: real signals, a real install from the HTTPS test
// server and a real setup program. A stop cannot be taken back, so each case runs in a child
// process, which writes what it saw to standard error before the guard ends it.
#include "host/termination.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "core/http/stop_request.h"
#include "core/install/install.h"
#include "host/busy.h"
#include "morvex/build_constants.h"
#include "tests/integration/setup_program.h"
#include "tests/integration/test_bytes.h"
#include "tests/support/https_test_server.h"
#include "tests/support/release_signing.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_pki.h"

namespace morvex::host {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A child that hangs ends by this signal instead, so the case fails instead of timing out.
constexpr unsigned kChildAlarmSeconds = 30;

// Sends count termination signals to this process when the download reports its last byte, then
// waits until the guard has asked for the stop: the signal arrives before the setup program starts.
class SignalAtLastByte final : public core::ProgressSink {
 public:
  explicit SignalAtLastByte(int count) : count_(count) {}

  void emit(const core::Progress& progress) noexcept override {
    if (count_ == 0 || progress.phase != core::kPhaseDownloading || progress.received != progress.total)
      return;
    for (int i = 0; i < count_; ++i)
      ::kill(::getpid(), SIGTERM);
    for (int i = 0; i < 500 && !core::stop_requested(); ++i)
      std::this_thread::sleep_for(10ms);
  }

 private:
  int count_;
};

class TerminationDuringInstall : public ::testing::Test {
 protected:
  // Publishes a robotics release whose setup program runs body and then notes that it finished.
  core::Package publish(const std::string& body) {
    std::string program =
        "#!/bin/sh\n" + body + "\necho finished > " + test::shell_quote(record_.string()) + "\n";
    program += "# " + std::string(core::kMinPackageBytes, '-') + "\n";
    const core::Package package{"robotics", source_.platform_target, "3.1.0", program.size(),
                          test::sha256_hex(program)};
    server_.route("/desktop/robotics/manifest-" + source_.platform_target + ".json",
                  test::Reply::text(200, test::signed_manifest(package)));
    server_.route("/desktop/robotics/" + core::package_file_name(package),
                  test::Reply::text(200, program));
    return package;
  }

  // In the child: installs under the guard, reports, then gives the install flag back, at which
  // the guard ends the process by the signal.
  [[noreturn]] void install_under_guard(const core::Package& package, core::ProgressSink& events) {
    ::alarm(kChildAlarmSeconds);
    auto busy = std::make_shared<Busy>();
    busy->try_take();
    auto guard = guard_termination(busy);
    if (!guard) std::_Exit(2);
    auto result = core::install_release(events, "robotics", package.sha256, source_);
    std::size_t folders = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(temp_.path()))
      ++folders;
    const std::string setup = fs::exists(record_) ? test::read_file(record_) : "not run\n";
    std::fprintf(stderr, "install: %s\nsetup: %sfolders left: %zu\n",
                 result ? "done" : result.error().c_str(), setup.c_str(), folders);
    busy->release();
    std::this_thread::sleep_for(10s);
    std::_Exit(3);
  }

  test::CleanNetworkEnv clean_env_;
  test::ScopedEnv trust_{"SSL_CERT_FILE", test::TestPki::shared().ca_file().string()};
  test::TempDir work_;
  // The record of installs: not the user's own, and not under TMPDIR, which tests find empty.
  test::TempDir state_;
  test::ScopedEnv state_home_{"XDG_STATE_HOME", state_.path().string()};
  test::TempDir temp_{"morvex-test-tmpdir-"};
  test::ScopedEnv tmpdir_{"TMPDIR", temp_.path().string()};
  test::HttpsTestServer server_;
  core::ReleaseSource source_{server_.url("/desktop"), std::string(build::kPlatformTarget),
                        test::dev_public_key_base64(), core::ClientLimits{}, core::kManifestTimeout};
  fs::path record_ = work_.path() / "record";
};

// A stop asked for before the setup program starts means it never starts; one asked for while it
// runs lets it finish. Either way the download folder goes and the process ends by the signal,
// also when a flood of signals fills the guard's pipe many times over.
TEST_F(TerminationDuringInstall, SetupRunsOnlyWhenItStartedBeforeTheStop) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const struct {
    const char* name;
    int signals_at_last_byte;
    std::string setup_body;
    std::string report;
  } cases[] = {
      {"signal at the last byte", 1, "",
       "install: The installation was stopped\\.\nsetup: not run\nfolders left: 0\n"},
      {"100000 signals at the last byte", 100'000, "",
       "install: The installation was stopped\\.\nsetup: not run\nfolders left: 0\n"},
      {"signal from the running setup program", 0, "kill -TERM $PPID\nsleep 1",
       "install: done\nsetup: finished\nfolders left: 0\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const core::Package package = publish(c.setup_body);
    SignalAtLastByte events(c.signals_at_last_byte);
    EXPECT_EXIT(install_under_guard(package, events), ::testing::KilledBySignal(SIGTERM), c.report);
  }
}

}  // namespace
}  // namespace morvex::host
