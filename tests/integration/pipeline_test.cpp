// The install pipeline on real stores (the HTTPS test server and a folder with the same tree),
// with real setup programs: order, downloads beside a running setup, one app's failure kept to
// itself, the caller's policy, stops, and nothing left behind.
#include "core/install/pipeline.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <future>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/http/stop_request.h"
#include "core/install/installed_record.h"
#include "morvex/build_constants.h"
#include "tests/integration/setup_program.h"
#include "tests/integration/test_bytes.h"
#include "tests/support/https_test_server.h"
#include "tests/support/release_signing.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_pki.h"

namespace morvex::core {
namespace {

namespace fs = std::filesystem;
using test::Reply;

// Seconds until SIGALRM ends a child made by a stop test. A hung run then dies by signal, which
// ExitedWithCode(0) rejects, instead of blocking the suite. The value must stay well above the 10
// s a setup may wait for a package.
constexpr unsigned kChildAlarmSeconds = 30;

// Keeps lines under a lock, so that one thread may record while another reads. The fixture has one
// for a whole test: lines of earlier cases stay in it, and a search has to look for words that
// only its own case writes.
class RecordingJournal final : public Journal {
 public:
  void record(std::string_view line) noexcept override {
    const std::lock_guard lock(mutex_);
    lines_.emplace_back(line);
  }
  std::string text() const {
    const std::lock_guard lock(mutex_);
    std::string all;
    for (const std::string& line : lines_)
      all += line + "\n";
    return all;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Writes a marker file when a division's package has fully arrived; optionally requests a stop
// then, as a termination request would.
class MarkArrivals final : public ProgressSink {
 public:
  MarkArrivals(fs::path folder, bool stop_at_first)
      : folder_(std::move(folder)), stop_(stop_at_first) {}

  // Runs inside the pipeline's own progress reporting, so the marker exists before the pipeline
  // goes on from this event. That lets a setup script use the marker as proof of arrival.
  void emit(const Progress& progress) noexcept override {
    // Only the last downloading event passes: with a total of 5000, a report of 1200 is ignored
    // and 5000 of 5000 writes the marker. Events of other phases are ignored even when their
    // counts are equal.
    if (progress.phase != kPhaseDownloading || progress.received != progress.total) return;
    test::write_file(folder_ / ("arrived-" + progress.division), "");
    // The request holds for the whole process and cannot be withdrawn, so a sink built with
    // stop_at_first set belongs in a death test's child. In the parent it would stop the tests
    // that follow.
    if (stop_) request_stop();
  }

 private:
  fs::path folder_;
  bool stop_;
};

// Chooses what store() opens. Both places hold the same manifest and program, since publish writes
// each release to the server's routes and to the folder tree.
enum class Place { server, folder };

// Joins the test to the setup programs through files in work_: the scripts append to "order" and
// create "started-" and "seen-by-" files, while MarkArrivals creates the "arrived-" files they
// wait for. A test publishes, opens a store, runs install_apps and then reads these files back.
// Names are fixed per division, so a test that runs several rounds must clear those that matter to
// it.
class Pipeline : public ::testing::Test {
 protected:
  // Publishes a release whose setup program appends its division to the order file, waits up to
  // 10 s for wait_for's package to have arrived (noting whether it did), then ends.
  Package publish(const std::string& division, std::string_view ending,
                  const std::string& wait_for = "", const std::string& version = "3.1.0",
                  std::optional<std::chrono::sys_seconds> expires = std::nullopt) {
    // Paths are quoted because they become part of shell source; a space or quote in the temporary
    // folder's name would otherwise break the script.
    const std::string order = test::shell_quote((work_.path() / "order").string());
    const std::string started =
        test::shell_quote((work_.path() / ("started-" + division)).string());
    // The order line is written first, before any wait or exit, so a setup that later fails still
    // counts as run. The started file comes second: whoever sees it knows the order line is
    // already there.
    std::string program =
        "#!/bin/sh\necho " + division + " >> " + order + "\n: > " + started + "\n";
    if (!wait_for.empty()) {
      const std::string marker =
          test::shell_quote((work_.path() / ("arrived-" + wait_for)).string());
      const std::string seen = test::shell_quote((work_.path() / ("seen-by-" + division)).string());
      // At most 100 rounds of 0.1 s, about 10 s. When the marker never comes the script goes on
      // instead of failing, and the missing seen-by file is what tells the test.
      program +=
          "i=0; while [ ! -e " + marker + " ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i+1)); done\n";
      // Without the marker this line has a non-zero status, but the script does not run under "set
      // -e", so the ending below still decides the exit code.
      program += "[ -e " + marker + " ] && echo yes > " + seen + "\n";
    }
    // The dashes bring the program to at least kMinPackageBytes. They stand in a shell comment
    // after the ending, so they change the size and checksum but not what the script does.
    program += std::string(ending) + "\n# " + std::string(kMinPackageBytes, '-') + "\n";
    // Size and checksum are taken from the finished text. Anything added to the program must be
    // added above this point, or the signed manifest will no longer describe the bytes served.
    const Package package{division,     std::string(build::kPlatformTarget),
                          version,      program.size(),
                          test::sha256_hex(program), expires};
    const std::string manifest = test::signed_manifest(package);
    server_.route(manifest_entry(division, package.target).url_under("/desktop"),
                  Reply::text(200, manifest));
    server_.route(package_entry(package).url_under("/desktop"), Reply::text(200, program));
    // Kept so that a test can replace the package's route with a handler of its own and still send
    // the bytes that were signed. Publishing the division again replaces the text.
    programs_[division] = program;
    fs::create_directories(tree_.path() / division);
    test::write_file(manifest_entry(division, package.target)
                         .path_under(base::Path(tree_.path().string()))
                         .text(),
                     manifest);
    test::write_file(package_entry(package).path_under(base::Path(tree_.path().string())).text(),
                     program);
    return package;
  }

  // Each call opens a new store with the same key, target and limits; only the folder differs.
  // Where a test writes *store(...) inside a call, the temporary lives until that full expression
  // ends, so the store outlasts install_apps but is gone before the checks below it.
  std::unique_ptr<ReleaseStore> store(Place place) const {
    ReleaseSource source{server_.url("/desktop"), std::string(build::kPlatformTarget),
                         test::dev_public_key_base64(), ClientLimits{}, kManifestTimeout};
    if (place == Place::folder) source.folder = base::Path(tree_.path().string());
    return open_release_store(std::move(source));
  }

  // Reads back one division per line, in the order the scripts started. When no setup ran there is
  // no order file, and install_and_report counts on an empty list then.
  std::vector<std::string> setup_order() const {
    std::vector<std::string> order;
    std::istringstream in(test::read_file(work_.path() / "order"));
    for (std::string line; std::getline(in, line);)
      order.push_back(line);
    return order;
  }

  // Looks at the whole of the folder TMPDIR names during the test, so anything left there counts,
  // whatever its name. A test that puts files of its own there cannot use this check.
  bool download_folders_left() const { return !fs::is_empty(temp_.path()); }

  std::vector<std::string> requested_targets() const {
    std::vector<std::string> targets;
    for (const auto& request : server_.requests())
      targets.push_back(request.target);
    return targets;
  }

  // A stop cannot be taken back, so a run that asks for one is made in a child process, which
  // reports each app's outcome, the setups run and what is left, then ends.
  [[noreturn]] void install_and_report(MarkArrivals& events,
                                       std::function<void(const AppOutcome&)> ended) {
    ::alarm(kChildAlarmSeconds);
    // The outcomes are collected only after install_apps has returned and the store is gone, so
    // the folder check further down sees the state after the pipeline's own cleanup.
    const auto outcomes =
        install_apps(all_, *store(Place::server), InstallPolicy{},
                     PipelineWatchers{.events = events, .journal = journal_, .ended = ended});
    // Written to be matched by the patterns in the stop tests: a line "division outcome: failure"
    // for each app, with nothing after the colon when there was no failure. A change of wording
    // here must be made there too.
    std::string report;
    for (const AppOutcome& outcome : outcomes)
      report += outcome.division + " " + std::string(outcome_word(outcome.outcome)) + ": " +
                outcome.failure + "\n";
    std::string order;
    for (const std::string& division : setup_order())
      order += (order.empty() ? "" : " ") + division;
    // EXPECT_EXIT matches what the child writes to stderr, so the report goes there. Requests
    // ending in ".json" are manifests; the rest are counted as packages.
    std::fprintf(
        stderr, "%sorder: %s\nfolders left: %d\npackages asked: %zu\n", report.c_str(),
        order.c_str(), download_folders_left() ? 1 : 0,
        static_cast<std::size_t>(std::ranges::count_if(
            requested_targets(), [](const std::string& t) { return !t.ends_with(".json"); })));
    // Ends the child at once with the status the tests expect, running no destructors or exit
    // handlers. The report is not lost, as stderr is unbuffered.
    std::_Exit(0);
  }

  test::CleanNetworkEnv clean_env_;
  test::ScopedEnv trust_{"SSL_CERT_FILE", test::TestPki::shared().ca_file().string()};
  test::TempDir work_;
  test::TempDir tree_{"morvex-test-tree-"};
  test::TempDir temp_{"morvex-test-tmpdir-"};
  // Members are built in the order declared, so work_ and tree_ exist before TMPDIR is changed and
  // do not depend on it. On the way out this one is destroyed before temp_, so the variable never
  // outlives the folder through this object.
  test::ScopedEnv tmpdir_{"TMPDIR", temp_.path().string()};
  test::HttpsTestServer server_;
  RecordingJournal journal_;
  std::map<std::string, std::string> programs_;
  // Deliberately useful as an order check: sorted by name, construction would come before
  // fabrication, so a pipeline that sorted its apps would fail the comparisons with this list.
  const std::vector<std::string> all_{"fabrication", "construction", "robotics"};
};

// From either place: setups one at a time in the order given, the next package fetched while a
// setup runs, each app heard of as it ends, in order.
TEST_F(Pipeline, SetsUpInOrderWhileTheNextPackageIsFetched) {
  for (const Place place : {Place::server, Place::folder}) {
    SCOPED_TRACE(place == Place::server ? "server" : "folder");
    // Markers of the server round must not reach the folder round. A leftover
    // "arrived-construction" would end fabrication's wait at once and prove nothing about the
    // second store.
    fs::remove_all(work_.path());
    fs::create_directories(work_.path());
    // Fabrication's setup stays running until construction's package has arrived. If the pipeline
    // fetched that package only after this setup, the wait would run out and seen-by-fabrication
    // would be missing.
    publish("fabrication", "exit 0", "construction");
    const Package construction = publish("construction", "exit 0");
    publish("robotics", "exit 0");
    // Served only once fabrication's setup has started: fetched beside it, not before it.
    server_.route(package_entry(construction).url_under("/desktop"),
                  [this](const test::RecordedRequest&) {
                    const fs::path started = work_.path() / "started-fabrication";
                    // Holds the reply for up to 10 s, until fabrication's script has created its
                    // started file. A pipeline that fetched every package before the first setup
                    // would get the 500 below. Together with fabrication's own wait, this allows
                    // only a fetch that overlaps the setup.
                    for (int i = 0; i < 100 && !fs::exists(started); ++i)
                      std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    return fs::exists(started) ? Reply::text(200, programs_["construction"])
                                               : Reply::text(500, "asked for too early");
                  });
    MarkArrivals events(work_.path(), false);
    std::vector<std::string> ended;
    // One store serves the whole round, which is what lets its requests share a connection. The
    // count after the loop covers both rounds, so it also requires that the folder round connect
    // to the server not at all.
    auto opened = store(place);

    const auto outcomes = install_apps(
        all_, *opened, InstallPolicy{},
        PipelineWatchers{
            .events = events, .journal = journal_, .ended = [&](const AppOutcome& outcome) {
              ended.push_back(outcome.division);
            }});

    ASSERT_EQ(outcomes.size(), 3u);
    for (const AppOutcome& outcome : outcomes) {
      EXPECT_EQ(outcome.outcome, Outcome::installed) << outcome.division << ": " << outcome.failure;
      EXPECT_EQ(outcome.setup_exit_code, 0);
      // An ASSERT, because the next line dereferences the package.
      ASSERT_TRUE(outcome.package);
      EXPECT_EQ(outcome.package->division, outcome.division);
    }
    EXPECT_EQ(ended, all_);
    EXPECT_EQ(setup_order(), all_);
    EXPECT_TRUE(fs::exists(work_.path() / "seen-by-fabrication"))
        << "construction's package did not arrive while fabrication's setup ran";
    EXPECT_FALSE(download_folders_left());
  }
  // The server store's requests, in the order of the steps, over one kept connection.
  EXPECT_EQ(server_.connections(), 1u);
}

TEST_F(Pipeline, OneAppsFailureEndsOnlyThatApp) {
  // Each case spoils only construction, the middle app, so one run shows that the app before it is
  // unaffected and that the app after it is still reached.
  const struct {
    const char* name;
    std::function<void(test::HttpsTestServer&, const Package&)> spoil;
    std::string ending;
    Outcome outcome;
    std::string failure;
  } cases[] = {
      {"not published",
       [](test::HttpsTestServer& server, const Package&) {
         server.route(
             "/desktop/construction/manifest-" + std::string(build::kPlatformTarget) + ".json",
             Reply::text(404, ""));
       },
       "exit 0", Outcome::no_release, "A package for this platform has not been published yet."},
      {"package altered",
       [](test::HttpsTestServer& server, const Package& package) {
         // The body is made to the signed length with other content, so the size gives nothing
         // away and the checksum has to catch it.
         server.route(package_entry(package).url_under("/desktop"),
                      Reply::text(200, test::patterned_bytes(package.bytes)));
       },
       "exit 0", Outcome::download_failed,
       "Download did not match its signed checksum. Retry the installation."},
      {"setup fails", [](test::HttpsTestServer&, const Package&) {}, "exit 3",
       Outcome::setup_failed, "Setup exited with exit status: 3. Close the app and retry."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the order file needs clearing, as these setups wait for no marker. Removing a file that
    // is not there is no error, which covers the first case.
    fs::remove(work_.path() / "order");
    publish("fabrication", "exit 0");
    const Package spoilt = publish("construction", c.ending);
    publish("robotics", "exit 0");
    // Spoiling must follow publishing, since publish sets the same routes. For the same reason the
    // next case's publish puts back what this one replaced.
    c.spoil(server_, spoilt);
    MarkArrivals events(work_.path(), false);

    const auto outcomes = install_apps(all_, *store(Place::server), InstallPolicy{},
                                       PipelineWatchers{.events = events, .journal = journal_});

    EXPECT_EQ(outcomes[0].outcome, Outcome::installed);
    EXPECT_EQ(outcomes[1].outcome, c.outcome);
    EXPECT_EQ(outcomes[1].failure, c.failure);
    EXPECT_EQ(outcomes[2].outcome, Outcome::installed);
    // A setup that failed did run, so its division is in the order file. In the other two cases
    // construction never reached its setup and only its neighbours are listed.
    EXPECT_EQ(setup_order(), (c.outcome == Outcome::setup_failed
                                  ? all_
                                  : std::vector<std::string>{"fabrication", "robotics"}));
    const std::string journal = journal_.text();
    EXPECT_NE(journal.find("construction: " + std::string(outcome_word(c.outcome))),
              std::string::npos)
        << journal;
    EXPECT_NE(journal.find(c.failure), std::string::npos) << journal;
    EXPECT_FALSE(download_folders_left());
  }
}

// A release other than the one agreed to is refused before any byte of its package is asked for.
TEST_F(Pipeline, PolicyRefusesAnotherReleaseBeforeItsPackage) {
  const Package package = publish("robotics", "exit 0");
  MarkArrivals events(work_.path(), false);

  const std::vector<std::string> one{"robotics"};
  // The digest is of a different text, so it cannot match the published package. The manifest is
  // still valid and signed, which leaves the policy as the only ground for refusal.
  const auto outcomes = install_apps(one, *store(Place::server),
                                     InstallPolicy{.sha256 = test::sha256_hex("another release")},
                                     PipelineWatchers{.events = events, .journal = journal_});

  EXPECT_EQ(outcomes[0].outcome, Outcome::release_changed);
  EXPECT_EQ(outcomes[0].failure,
            "This release changed. Refresh the package list before installing.");
  // A refused outcome still carries the package the manifest described, so the caller can show
  // what the release has become.
  EXPECT_EQ(outcomes[0].package, package);
  EXPECT_EQ(
      requested_targets(),
      std::vector<std::string>{manifest_entry("robotics", package.target).url_under("/desktop")});
  EXPECT_FALSE(fs::exists(work_.path() / "order"));
}

// A stop asked for as the first package arrives: no setup starts, the apps not begun are not
// fetched, every outcome says so and no download folder stays.
TEST_F(Pipeline, AStopEndsTheRunWithoutAnotherSetupOrFetch) {
  // The threadsafe style runs the test program anew for the child, instead of going on from a bare
  // fork, which would copy only the calling thread. The child therefore repeats the lines above
  // EXPECT_EXIT and has its own server, folders and stop state.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const std::string& division : all_)
    publish(division, "exit 0");
  MarkArrivals events(work_.path(), true);
  EXPECT_EXIT(install_and_report(events, {}), ::testing::ExitedWithCode(0),
              // The stop finds the first app at the end of its download or before its setup.
              "fabrication interrupted: The installation was stopped( before this app's setup "
              "program ran)?\\.\n"
              "construction interrupted: The installation was stopped before this app\\.\n"
              "robotics interrupted: The installation was stopped before this app\\.\n"
              "order: \nfolders left: 0\npackages asked: 1\n");
}

// A stop asked for while a setup runs lets it finish; the next app, already fetched, is not set
// up, and its download folder goes too.
TEST_F(Pipeline, AStopDuringASetupLetsItFinishAndStartsNoOther) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  publish("fabrication", "exit 0", "construction");
  publish("construction", "exit 0");
  publish("robotics", "exit 0");
  MarkArrivals events(work_.path(), false);
  // The stop is requested from the ended call for fabrication. Its setup waited for construction's
  // package, so that package is there by then. Robotics may or may not have been begun, so its
  // reason is left open and the number of packages asked for is not matched.
  EXPECT_EXIT(install_and_report(events, [](const AppOutcome&) { request_stop(); }),
              ::testing::ExitedWithCode(0),
              "fabrication installed: \n"
              "construction interrupted: The installation was stopped before this app's setup "
              "program ran\\.\n"
              "robotics interrupted: [^\n]*\n"
              "order: fabrication\nfolders left: 0\n");
}

// Calls from several threads at once take turns on the one store.
TEST_F(Pipeline, OneServerStoreAnswersOverlappingCallers) {
  std::vector<Package> published;
  for (const std::string& division : all_)
    published.push_back(publish(division, "exit 0"));
  const auto shared = store(Place::server);
  // Declared after the store on purpose of lifetime: a future from std::async waits for its thread
  // when destroyed, so even an early return from a failed ASSERT ends the callers before the store
  // they refer to.
  std::vector<std::future<std::expected<SignedRelease, std::string>>> answers;
  for (int round = 0; round < 4; ++round) {
    for (const std::string& division : all_) {
      // The division is copied because the loop variable changes while the threads run; the store
      // is taken by reference, as sharing it is what is tested.
      answers.push_back(std::async(std::launch::async, [&shared, division] {
        return shared->release(division, Journal::none());
      }));
    }
  }
  for (std::size_t i = 0; i < answers.size(); ++i) {
    auto answer = answers[i].get();
    ASSERT_TRUE(answer) << answer.error();
    // Answers are stored round by round in the order of all_, so the index modulo 3 gives the
    // release: answer 7 is 7 % 3 = 1, construction. A reply handed to the wrong caller would show
    // here.
    EXPECT_EQ(answer->package, published[i % published.size()]);
  }
}

// Builds an earlier entry for the published package; an empty version or checksum means the
// package's own. Time and source are fixed values unlike those of a new install, so an entry
// rewritten by the run can be told from this one.
InstalledRelease recorded(const Package& package, std::string version = "",
                          std::string sha256 = "") {
  return InstalledRelease{package.division,
                          package.target,
                          version.empty() ? package.version : std::move(version),
                          sha256.empty() ? package.sha256 : std::move(sha256),
                          "2026-01-01T00:00:00Z",
                          "https://earlier.example/desktop"};
}

// What a verified release meets before its package is asked for: the floor the record keeps, the
// expiry, and a release already installed; from the server and from a folder.
TEST_F(Pipeline, TheRecordAndTheExpiryDecideBeforeThePackage) {
  using std::chrono::days;
  // Cut to whole seconds because a package's expiry is held in seconds; the finer system time
  // would not convert to it implicitly.
  const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  // The cases also fix precedence. 4.0.0-rc.1 counts as older than 4.0.0, an equal version with
  // another checksum is not up to date, and expiry is decided before up to date. An allowed
  // downgrade lowers the recorded version from 4.0.0 to 3.1.0.
  const struct {
    const char* name;
    std::string version;
    std::optional<std::chrono::sys_seconds> expires;
    // What the record holds before the run, as a change to the published release.
    std::function<std::optional<InstalledRelease>(const Package&)> before;
    InstallPolicy policy;
    Outcome outcome;
    std::string failure;
    std::optional<std::string> recorded_after;  // the version the record then holds
  } cases[] = {
      {"nothing recorded", "3.1.0", std::nullopt, [](const Package&) { return std::nullopt; }, {},
       Outcome::installed, "", "3.1.0"},
      {"older than recorded", "3.1.0", std::nullopt,
       [](const Package& p) { return recorded(p, "4.0.0"); }, {}, Outcome::downgrade_refused,
       "A newer version is already installed.", "4.0.0"},
      {"older by pre-release", "4.0.0-rc.1", std::nullopt,
       [](const Package& p) { return recorded(p, "4.0.0"); }, {}, Outcome::downgrade_refused,
       "A newer version is already installed.", "4.0.0"},
      {"downgrade allowed lowers the record", "3.1.0", std::nullopt,
       [](const Package& p) { return recorded(p, "4.0.0"); }, {.allow_downgrade = true},
       Outcome::installed, "", "3.1.0"},
      {"newer than recorded", "4.0.0", std::nullopt,
       [](const Package& p) { return recorded(p, "4.0.0-rc.1"); }, {}, Outcome::installed, "",
       "4.0.0"},
      {"up to date", "3.1.0", std::nullopt, [](const Package& p) { return recorded(p); },
       {.skip_up_to_date = true}, Outcome::up_to_date, "", "3.1.0"},
      {"reinstalled", "3.1.0", std::nullopt, [](const Package& p) { return recorded(p); }, {},
       Outcome::installed, "", "3.1.0"},
      {"same version, other package", "3.1.0", std::nullopt,
       [](const Package& p) { return recorded(p, "", std::string(64, 'a')); },
       {.skip_up_to_date = true}, Outcome::installed, "", "3.1.0"},
      {"expired", "3.1.0", now - days(1), [](const Package&) { return std::nullopt; }, {},
       Outcome::expired, "This release has expired.", std::nullopt},
      {"expired, up to date all the same", "3.1.0", now - days(1),
       [](const Package& p) { return recorded(p); }, {.skip_up_to_date = true}, Outcome::expired,
       "This release has expired.", "3.1.0"},
      {"expired allowed", "3.1.0", now - days(1), [](const Package&) { return std::nullopt; },
       {.allow_expired = true}, Outcome::installed, "", "3.1.0"},
      {"not yet expired", "3.1.0", now + days(90), [](const Package&) { return std::nullopt; },
       {}, Outcome::installed, "", "3.1.0"},
  };
  for (const Place place : {Place::server, Place::folder}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (place == Place::server ? " (server)" : " (folder)"));
      fs::remove(work_.path() / "order");
      // A fresh record for each case, so a version installed by one case is not a floor for the
      // next.
      const test::TempDir state;
      auto record = InstalledRecord::in(base::Path(state.path().string()));
      ASSERT_TRUE(record) << record.error();
      const Package package = publish("robotics", "exit 0", "", c.version, c.expires);
      // Must follow publish, since the entry is derived from the package's checksum, which is
      // known only then. A case that returns nothing starts with an empty record.
      if (auto before = c.before(package)) {
        ASSERT_TRUE(record->put(*before));
      }
      InstallPolicy policy = c.policy;
      // The policy holds a plain pointer, so the record has to outlive the run. It is set on a
      // copy because the table is shared by both places and the record exists only for this case.
      policy.record = &*record;
      // The server's list grows over the whole test, so the requests of this run are found by
      // difference: one for a refused or skipped release, two when the package follows its
      // manifest.
      const std::size_t asked_before = server_.requests().size();
      MarkArrivals events(work_.path(), false);

      const std::vector<std::string> one{"robotics"};
      const auto outcomes = install_apps(one, *store(place), policy,
                                         PipelineWatchers{.events = events, .journal = journal_});

      EXPECT_EQ(outcomes[0].outcome, c.outcome) << outcomes[0].failure;
      EXPECT_EQ(outcomes[0].failure, c.failure);
      // The flag marks an expired release that was let through, not expiry itself: it stays false
      // when the release was refused. Comparing with allow_expired works because the one case that
      // sets it also has an expired release.
      EXPECT_EQ(outcomes[0].expired_release, c.policy.allow_expired);
      const bool set_up = c.outcome == Outcome::installed;
      EXPECT_EQ(fs::exists(work_.path() / "order"), set_up);
      if (place == Place::server) {
        // Only the manifest was asked for, unless the package was to be set up.
        EXPECT_EQ(server_.requests().size() - asked_before, set_up ? 2u : 1u);
      }
      const auto after = record->find("robotics", package.target, journal_);
      EXPECT_EQ(after ? std::optional(after->version) : std::nullopt, c.recorded_after);
      if (set_up) {
        ASSERT_TRUE(after);
        EXPECT_EQ(after->sha256, package.sha256);
        // The source must be the place this run used. For a case that began with an entry, this
        // shows that the entry was replaced and not merely kept, even when version and checksum
        // are the same.
        EXPECT_EQ(after->source, store(place)->place());
      }
    }
  }
  const std::string journal = journal_.text();
  EXPECT_NE(journal.find("robotics: up-to-date: 3.1.0 is installed"), std::string::npos) << journal;
  EXPECT_NE(journal.find("installing 3.1.0 over the newer 4.0.0"), std::string::npos) << journal;
  EXPECT_NE(journal.find("delivering an expired release: 3.1.0 expired at "), std::string::npos)
      << journal;
}

// Only a setup that exited 0 raises the floor; a failed one leaves the record as it was.
TEST_F(Pipeline, OnlyASetupThatExitedZeroIsRecorded) {
  const test::TempDir state;
  auto record = InstalledRecord::in(base::Path(state.path().string()));
  ASSERT_TRUE(record);
  // Version 5.0.0 is higher than the release published next, so recording this failed setup by
  // mistake would make 1.0.0 a refused downgrade.
  const Package failing = publish("robotics", "exit 3", "", "5.0.0");
  MarkArrivals events(work_.path(), false);
  const std::vector<std::string> one{"robotics"};

  auto outcomes = install_apps(one, *store(Place::server), InstallPolicy{.record = &*record},
                               PipelineWatchers{.events = events, .journal = journal_});
  EXPECT_EQ(outcomes[0].outcome, Outcome::setup_failed);
  EXPECT_FALSE(record->find("robotics", failing.target, journal_));

  // Nor is an older release refused because of a failed newer one.
  publish("robotics", "exit 0", "", "1.0.0");
  outcomes = install_apps(one, *store(Place::server), InstallPolicy{.record = &*record},
                          PipelineWatchers{.events = events, .journal = journal_});
  EXPECT_EQ(outcomes[0].outcome, Outcome::installed) << outcomes[0].failure;
  EXPECT_EQ(record->find("robotics", failing.target, journal_)->version, "1.0.0");
}

// The record is the user's own: written whole, 0600, never through a link planted in it, and a
// damaged entry is kept aside and read as nothing installed.
TEST(InstalledRecordFile, IsWrittenWholeAndNeverThroughALink) {
  const test::TempDir state;
  const test::TempDir elsewhere;
  const fs::path outside = elsewhere.path() / "victim";
  test::write_file(outside, "not the record's");
  auto record = InstalledRecord::in(base::Path(state.path().string()));
  ASSERT_TRUE(record);
  const fs::path folder = state.path() / "installed";
  const fs::path entry = folder / "robotics-linux-x64.json";
  // The source holds backslashes, quotes and a line break, so the comparison after find passes
  // only if put escapes them and find restores them exactly.
  const InstalledRelease release{"robotics", "linux-x64", "1.2.3", std::string(64, 'b'),
                                 "2027-01-05T06:00:00Z", "C:\\kits \"q\"\nx"};

  // Links at the entry's name and at its partial's: each is replaced, the file behind untouched.
  fs::create_symlink(outside, entry);
  fs::create_symlink(outside, folder / ".partial-robotics-linux-x64.json");
  ASSERT_TRUE(record->put(release));
  EXPECT_EQ(test::read_file(outside), "not the record's");
  // symlink_status looks at the entry itself. A plain status would follow a link that was still
  // there and report the regular file behind it.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(entry)));
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder / ".partial-robotics-linux-x64.json")));
  EXPECT_EQ(fs::status(entry).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  RecordingJournal journal;
  EXPECT_EQ(record->find("robotics", "linux-x64", journal), release);
  EXPECT_FALSE(record->find("robotics", "windows-x64", journal));

  // A link in place of the record's folder is refused.
  const test::TempDir linked;
  fs::create_symlink(elsewhere.path(), linked.path() / "installed");
  EXPECT_FALSE(InstalledRecord::in(base::Path(linked.path().string())));

  // In turn: JSON cut short, an empty file, a well-formed entry for another division than its file
  // name says, and one whose version is not a version. The last two parse, so find has to check
  // the values as well.
  const std::string damages[] = {"{\"division\":\"robotics\"", "",
                                  "{\"division\":\"fabrication\",\"target\":\"linux-x64\","
                                  "\"version\":\"1.0.0\",\"sha256\":\"x\",\"time\":\"t\","
                                  "\"source\":\"s\"}",
                                  "{\"division\":\"robotics\",\"target\":\"linux-x64\","
                                  "\"version\":\"one\",\"sha256\":\"x\",\"time\":\"t\","
                                  "\"source\":\"s\"}"};
  for (const std::string& damage : damages) {
    SCOPED_TRACE(damage);
    fs::remove(entry);
    test::write_file(entry, damage);
    EXPECT_FALSE(record->find("robotics", "linux-x64", journal));
    EXPECT_FALSE(fs::exists(entry));
    // The aside copy holds the damaged bytes unchanged. Its name is the same in each round, so a
    // later damaged entry has to replace the earlier copy.
    EXPECT_EQ(test::read_file(folder / "robotics-linux-x64.json.damaged"), damage);
    EXPECT_NE(journal.text().find("is damaged"), std::string::npos);
    // Damage must not block later installs: the next put writes a new entry under the name that
    // was freed.
    EXPECT_TRUE(record->put(release));
    EXPECT_EQ(record->find("robotics", "linux-x64", journal), release);
  }
  // Neither is a FIFO there read or waited for.
  fs::remove(entry);
  // Opening a FIFO for reading normally blocks until a writer comes, and there is none here. That
  // find returns at all is therefore part of the check.
  ASSERT_EQ(::mkfifo(entry.c_str(), 0600), 0);
  EXPECT_FALSE(record->find("robotics", "linux-x64", journal));
}

}  // namespace
}  // namespace morvex::core
