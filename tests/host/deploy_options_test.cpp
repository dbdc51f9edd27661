// The deployment command line: switches in both styles, the apps, --source, and what the log
// must never show.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "host/deploy/app_outcome.h"
#include "host/deploy/exit_codes.h"
#include "host/deploy/options.h"
#include "host/deploy/redact.h"
#include "host/deploy/source_location.h"

namespace morvex::host {
namespace {

using Args = std::vector<std::string>;

DeployOptions parsed(const Args& args, SwitchStyle style = SwitchStyle::posix) {
  auto options = parse_deploy_options(args, style);
  EXPECT_TRUE(options.has_value()) << (options ? "" : options.error());
  return options.value_or(DeployOptions{});
}

TEST(DeployOptions, AppsComeInTableOrderEachOnce) {
  const auto options = parsed({"--install", "robotics,fabrication,robotics"});
  EXPECT_EQ(options.action, DeployAction::install);
  EXPECT_EQ(options.apps, (std::vector<std::string>{"fabrication", "robotics"}));
  EXPECT_EQ(parsed({"--install", "all"}).apps,
            (std::vector<std::string>{"fabrication", "construction", "robotics"}));
  // --layout takes all apps unless told otherwise.
  const auto layout = parsed({"--layout", "kit", "--target", "windows-x64"});
  EXPECT_EQ(layout.apps.size(), 3u);
  EXPECT_EQ(layout.layout_dir, "kit");
  EXPECT_EQ(layout.target, "windows-x64");
}

TEST(DeployOptions, EveryValueLandsInItsField) {
  const auto options = parsed({"--install", "construction", "--source", "https://m.example/d",
                               "--log", "run.log", "--result", "out.json", "--quiet"});
  EXPECT_EQ(options.source, "https://m.example/d");
  EXPECT_EQ(options.log, "run.log");
  EXPECT_EQ(options.result, "out.json");
  EXPECT_TRUE(options.quiet);
  EXPECT_TRUE(parsed({"--list", "--json"}).json);
}

TEST(DeployOptions, WindowsTakesSlashNamesInAnyCase) {
  const auto options = parsed(
      {"/INSTALL", "all", "/Source", "\\\\server\\share\\kit", "/quiet", "--LOG", "C:\\x.log"},
      SwitchStyle::windows);
  EXPECT_EQ(options.action, DeployAction::install);
  EXPECT_EQ(options.source, "\\\\server\\share\\kit");
  EXPECT_EQ(options.log, "C:\\x.log");
  EXPECT_TRUE(options.quiet);
  EXPECT_EQ(parsed({"/?"}, SwitchStyle::windows).action, DeployAction::help);
  // A value that only looks like a path with slashes stays a value.
  EXPECT_EQ(parsed({"/layout", "/kits/morvex"}, SwitchStyle::windows).layout_dir, "/kits/morvex");
}

TEST(DeployOptions, BadCommandLinesSayWhatIsWrong) {
  struct Case {
    Args args;
    SwitchStyle style;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{"--install"}, SwitchStyle::posix, "--install needs a value"},
      {{"--install", ""}, SwitchStyle::posix, "--install needs a value"},
      {{"--install", "all", "--log"}, SwitchStyle::posix, "--log needs a value"},
      {{"--install", "painting"},
       SwitchStyle::posix,
       "unknown app 'painting': the apps are all, fabrication, construction, robotics"},
      {{"--install", "all,robotics"},
       SwitchStyle::posix,
       "unknown app 'all': the apps are all, fabrication, construction, robotics"},
      {{"--list", "--version"},
       SwitchStyle::posix,
       "only one of --install, --layout, --list, --help, --version: --list and --version were "
       "given"},
      {{"--list", "--list"}, SwitchStyle::posix, "--list is given twice"},
      {{"/INSTALL", "all", "/install", "all"}, SwitchStyle::windows, "--install is given twice"},
      {{"--install", "all", "--apps", "robotics"},
       SwitchStyle::posix,
       "--apps does not go with --install"},
      {{"--help", "--quiet"}, SwitchStyle::posix, "--quiet does not go with --help"},
      {{"--log", "x"},
       SwitchStyle::posix,
       "no action: give --install, --layout, --list, --help or --version"},
      {{"-q"}, SwitchStyle::posix, "unknown switch '-q'"},
      {{"/install", "all"}, SwitchStyle::posix, "unexpected argument '/install'"},
      {{"/Install", "all", "/frob"}, SwitchStyle::windows, "unexpected argument '/frob'"},
      {{"--layout", "kit", "--target", "../x"},
       SwitchStyle::posix,
       "--target '../x' is not a target name such as windows-x64 or linux-x64"},
      {{"--layout", "kit", "--target", "WINDOWS-X64"},
       SwitchStyle::posix,
       "--target 'WINDOWS-X64' is not a target name such as windows-x64 or linux-x64"},
      {{"--layout", "kit", "--target", "windows_x64"},
       SwitchStyle::posix,
       "--target 'windows_x64' is not a target name such as windows-x64 or linux-x64"},
      {{"--layout", "kit", "--target", "\\"},
       SwitchStyle::posix,
       "--target '\\' is not a target name such as windows-x64 or linux-x64"},
      {{"--layout", "kit", "--result", "r.json"},
       SwitchStyle::posix,
       "--result does not go with --layout"},
      {{"-"}, SwitchStyle::posix, "unexpected argument '-'"},
      {{"--install", "all", "-"}, SwitchStyle::posix, "unexpected argument '-'"},
      // Linux keeps the GNU spelling of long options only.
      {{"-install", "all"},
       SwitchStyle::posix,
       "unknown switch '-install': switches have two dashes, as --install"},
      {{"--install", "all", "-quiet"},
       SwitchStyle::posix,
       "unknown switch '-quiet': switches have two dashes, as --quiet"},
      {{"-install", "all"}, SwitchStyle::windows, "unexpected argument '-install'"},
      // A forgotten value does not swallow the next switch.
      {{"--install", "--quiet"}, SwitchStyle::posix, "--install needs a value"},
      {{"--install", "all", "--log", "--result", "r.json"},
       SwitchStyle::posix,
       "--log needs a value"},
      {{"/install", "/QUIET"}, SwitchStyle::windows, "--install needs a value"},
      {{"/install", "all", "/log", "--result"}, SwitchStyle::windows, "--log needs a value"},
      // A refusal is one line whatever an argument holds: control characters show as codes.
      {{"--install", "all", "a\nb"}, SwitchStyle::posix, "unexpected argument 'a\\x0ab'"},
      {{"--\x1b[2J"}, SwitchStyle::posix, "unknown switch '--\\x1b[2J'"},
      {{"--install", "robotics\r\n"},
       SwitchStyle::posix,
       "unknown app 'robotics\\x0d\\x0a': the apps are all, fabrication, construction, robotics"},
      {{"--layout", "kit", "--target", "linux\x7f"},
       SwitchStyle::posix,
       "--target 'linux\\x7f' is not a target name such as windows-x64 or linux-x64"},
  };
  for (const Case& c : cases) {
    const auto options = parse_deploy_options(c.args, c.style);
    ASSERT_FALSE(options.has_value()) << c.error;
    EXPECT_EQ(options.error(), c.error);
  }
}

TEST(DeployOptions, AValueMayBeginWithADashUnlessItIsASwitch) {
  for (const auto& [value, style] : std::vector<std::pair<std::string, SwitchStyle>>{
           {"-x", SwitchStyle::posix},
           {"-", SwitchStyle::posix},
           {"-install", SwitchStyle::posix},
           {"--frob", SwitchStyle::posix},
           {"-x", SwitchStyle::windows},
           {"/tmp/x.log", SwitchStyle::windows},
       }) {
    const Args args = {"--install", "all", "--log", value, "--result", value + ".json"};
    const auto options = parse_deploy_options(args, style);
    ASSERT_TRUE(options.has_value()) << value << ": " << options.error();
    EXPECT_EQ(options->log, value);
    EXPECT_EQ(options->result, value + ".json");
  }
}

TEST(DeployOptions, UsageListsEveryExitCode) {
  const std::string usage = usage_text();
  for (const ExitReason reason : kExitReasons) {
    EXPECT_NE(usage.find(std::string(exit_meaning(reason))), std::string::npos);
  }
}

struct DocumentedExit {
  std::string meaning;
  int windows;
  int linux_code;
};

// The rows of the README's exit-code table: "| meaning | Windows | Linux |".
std::vector<DocumentedExit> readme_exit_table() {
  std::ifstream readme(std::string(MORVEX_SOURCE_DIR) + "/README.md");
  std::vector<DocumentedExit> rows;
  std::string line;
  bool in_table = false;
  while (std::getline(readme, line)) {
    if (line == "| meaning | Windows | Linux |") {
      in_table = true;
      std::getline(readme, line);  // the rule under the head
      continue;
    }
    if (!in_table) continue;
    if (!line.starts_with("| ")) break;
    std::vector<std::string> cells;
    std::size_t start = 2;
    for (std::size_t bar; (bar = line.find(" |", start)) != std::string::npos; start = bar + 3)
      cells.push_back(line.substr(start, bar - start));
    EXPECT_EQ(cells.size(), 3u) << line;
    if (cells.size() != 3) continue;
    rows.push_back({cells[0], std::stoi(cells[1]), std::stoi(cells[2])});
  }
  return rows;
}

// The table is the program's: one row per way a run ends, in the same order, its codes those the
// program exits with, and --help lists the same.
TEST(DeployOptions, ExitCodesAreTheReadmeTable) {
  const auto rows = readme_exit_table();
  ASSERT_EQ(rows.size(), std::size(kExitReasons));
  const std::string usage = usage_text();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const ExitReason reason = kExitReasons[i];
    const std::string meaning(exit_meaning(reason));
    const auto row = rows.begin() + static_cast<std::ptrdiff_t>(i);
    ASSERT_TRUE(row->meaning.starts_with(meaning)) << row->meaning << " is not " << meaning;
    EXPECT_EQ(row->windows, platform_exit_codes(reason).windows) << meaning;
    EXPECT_EQ(row->linux_code, platform_exit_codes(reason).posix) << meaning;
    EXPECT_EQ(row->linux_code, exit_code(reason)) << meaning;
    std::string code = std::to_string(exit_code(reason));
    code.insert(0, 6 - code.size(), ' ');
    EXPECT_NE(usage.find("\n" + code + "  " + meaning + "\n"), std::string::npos) << meaning;
  }
}

TEST(SourceLocation, HttpsAddressOrFolderAndNothingElse) {
  core::ReleaseSource source = core::ReleaseSource::built_in();
  ASSERT_TRUE(apply_source_location("HTTPS://mirror.example/desktop//", source));
  EXPECT_EQ(source.base_url, "https://mirror.example/desktop");
  EXPECT_TRUE(source.folder.empty());
  // The key stays the built-in one whatever the source.
  EXPECT_EQ(source.public_key_base64, core::ReleaseSource::built_in().public_key_base64);

  ASSERT_TRUE(apply_source_location("https://u:p@[::1]:8443/d", source));
  EXPECT_EQ(source.base_url, "https://u:p@[::1]:8443/d");

  ASSERT_TRUE(apply_source_location("kit/morvex", source));
  EXPECT_TRUE(source.folder.is_absolute());
  EXPECT_EQ(source.folder.file_name(), "morvex");
  // What comes before "://" is no scheme here: a folder.
  ASSERT_TRUE(apply_source_location("kit/a://b", source));
  EXPECT_TRUE(source.folder.is_absolute());
  EXPECT_EQ(source.folder.file_name(), "b");

  for (const auto& [location, error] : std::vector<std::pair<std::string, std::string>>{
           {"http://mirror.example/desktop",
            "--source: http:// is refused; give an https:// address or a folder"},
           {"FTP://mirror.example/",
            "--source: ftp:// is refused; give an https:// address or a folder"},
           {"file:///srv/kit",
            "--source: file:// is refused; give an https:// address or a folder"},
           {"https://", "--source: the address has no host"},
           {"https:///x", "--source: the address has no host"},
           {"https://@", "--source: the address has no host"},
           {"https://@/x", "--source: the address has no host"},
           {"https://u:p@:443/x", "--source: the address has no host"},
       }) {
    const auto applied = apply_source_location(location, source);
    ASSERT_FALSE(applied.has_value()) << location;
    EXPECT_EQ(applied.error(), error);
  }
}

TEST(Redaction, PasswordsInAddressesNeverShow) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"HTTPS_PROXY=http://u:p%40ss@proxy:3128", "HTTPS_PROXY=http://u:***@proxy:3128"},
      {"http://u:a@b@proxy:3128/x", "http://u:***@proxy:3128/x"},
      {"http://user@proxy:3128", "http://user@proxy:3128"},
      {"GET https://h/a@b: 200", "GET https://h/a@b: 200"},
      {"two http://a:1@x and https://b:2@y", "two http://a:***@x and https://b:***@y"},
      {"no address at all", "no address at all"},
      // The address ends at a blank or a quote; an '@' further on is not its user information.
      {"fetching https://mirror.example failed: ask it@corp.example",
       "fetching https://mirror.example failed: ask it@corp.example"},
      {"['https://mirror.example','ops:x@corp.example']",
       "['https://mirror.example','ops:x@corp.example']"},
      {"{\"url\":\"https://mirror.example\",\"by\":\"ops:x@corp.example\"}",
       "{\"url\":\"https://mirror.example\",\"by\":\"ops:x@corp.example\"}"},
      {"error (https://a:s3@mirror.example/d/x.json)",
       "error (https://a:***@mirror.example/d/x.json)"},
  };
  for (const auto& [text, shown] : cases)
    EXPECT_EQ(redact_credentials(text), shown);
}

TEST(Redaction, ProxySettingsWithOrWithoutASchemeHideTheirPasswords) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"user:secret@proxy:3128", "user:***@proxy:3128"},
      {"http://user:secret@proxy:3128/", "http://user:***@proxy:3128/"},
      {"socks5h://user:a@b@proxy:1080", "socks5h://user:***@proxy:1080"},
      {"user:a@b@proxy:3128", "user:***@proxy:3128"},
      {"user@proxy:3128", "user@proxy:3128"},
      {"proxy:3128", "proxy:3128"},
      {"localhost,u:s@internal.example, .corp.example",
       "localhost,u:***@internal.example, .corp.example"},
      {"", ""},
  };
  for (const auto& [value, shown] : cases)
    EXPECT_EQ(redact_proxy_setting(value), shown) << value;
}

TEST(OverallReason, FirstFailureInTableOrderUnlessStopped) {
  std::vector<core::AppOutcome> outcomes(3);
  outcomes[0].outcome = core::Outcome::installed;
  outcomes[1].outcome = core::Outcome::setup_failed;
  outcomes[2].outcome = core::Outcome::no_release;
  EXPECT_EQ(overall_reason(outcomes, false), ExitReason::setup);
  EXPECT_EQ(overall_reason(outcomes, true), ExitReason::interrupted);
  outcomes[1].outcome = core::Outcome::installed;
  outcomes[2].outcome = core::Outcome::installed;
  EXPECT_EQ(overall_reason(outcomes, false), ExitReason::done);
}

}  // namespace
}  // namespace morvex::host
