// `morvex-release check`: asks a release server for every division's manifest and verifies it,
// with the installer's own client and checks, so that the maker sees what users will see.
#include <algorithm>
#include <cctype>
#include <future>
#include <iostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/install/catalog.h"
#include "core/manifest/package.h"
#include "tools/morvex-release/check_download.h"
#include "tools/morvex-release/command_line.h"
#include "tools/morvex-release/exit_status.h"
#include "tools/morvex-release/expiry.h"

namespace morvex::release_tool {
namespace {

constexpr std::string_view kCheckUsage =
    "usage: morvex-release check [--base URL] [--target T] [--download]\n"
    "\n"
    "Fetches and verifies the release manifest of every division exactly as the installer does,\n"
    "and prints one line per division: its id, a tab, then the signed release entry as JSON, a\n"
    "tab and its expiry, or the installer's failure text. Exits 0 only when all three verified "
    "(and, with --download,\n"
    "downloaded). Honours HTTPS_PROXY, ALL_PROXY, NO_PROXY, SSL_CERT_FILE and SSL_CERT_DIR as the\n"
    "installer does.\n"
    "\n"
    "  --base URL  the https base address to check, e.g. https://releases.example/desktop,\n"
    "              instead of the one built into this program\n"
    "  --target T  the platform target to check instead of this build's own\n"
    "  --download  also download each verified package, one after another, into a fresh\n"
    "              temporary directory as the installer does, and check its size and SHA-256;\n"
    "              prints a second line per division. Nothing is run; the directory is removed.\n";

// Problems go to stderr with the usage text, while --help prints the same text to stdout and
// succeeds.
int usage_error(std::string_view problem) {
  std::cerr << "morvex-release check: " << problem << "\n\n" << kCheckUsage;
  return kExitUsage;
}

bool is_https_address(std::string_view url) {
  constexpr std::string_view kScheme = "https://";
  if (url.size() <= kScheme.size()) return false;
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(url[i])) != kScheme[i]) return false;
  }
  return true;
}

// Targets end up in addresses and file names unencoded, so they keep to the installer's alphabet.
bool is_target_name(std::string_view target) {
  // all_of is true for an empty range, hence the separate test. "linux-x64" passes; "Linux-x64"
  // stops at the "L".
  return !target.empty() && std::ranges::all_of(target, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
  });
}

}  // namespace

int check_command(std::span<const std::string_view> arguments) {
  // Reader errors come before help: an unknown option beside --help is still a usage error, but a
  // stray positional argument beside it is not.
  const auto line = read_command_line(arguments, {"base", "target"}, {"download"});
  if (!line) return usage_error(line.error());
  if (line->help) {
    std::cout << kCheckUsage;
    return kExitSuccess;
  }
  if (!line->positional.empty())
    return usage_error("unexpected argument " + std::string(line->positional.front()));

  // Each option replaces one field, so whatever is not given keeps its built-in value.
  core::ReleaseSource source = core::ReleaseSource::built_in();
  if (const std::string* base = line->option("base")) {
    if (!is_https_address(*base)) return usage_error("--base must be an https address");
    source.base_url = *base;
    while (source.base_url.ends_with('/'))
      source.base_url.pop_back();
  }
  if (const std::string* target = line->option("target")) {
    if (!is_target_name(*target)) {
      return usage_error("--target may hold only lower-case letters, digits and '-'");
    }
    source.platform_target = *target;
  }

  // All three at once, as the installer's page asks for them.
  std::vector<std::future<std::expected<core::Package, std::string>>> previews;
  for (const std::string_view division : core::kDivisions) {
    // launch::async gives each request its own thread; a deferred one would not start until get().
    // The division is copied because the loop variable ends with each turn. The source is shared
    // by reference, so it must stay unchanged and outlive the futures: declared earlier, it is
    // destroyed after them, and their destructors wait for the threads.
    previews.push_back(std::async(std::launch::async, [division, &source] {
      return core::preview_package(division, source);
    }));
  }
  const bool download = line->flags.contains("download");
  bool all_passed = true;
  // Results are collected in kDivisions order whichever finishes first, so previews[i] belongs to
  // kDivisions[i] and the output order is fixed.
  for (std::size_t i = 0; i < previews.size(); ++i) {
    const auto package = previews[i].get();
    // One failure keeps this false to the end, yet the loop goes on so that every division is
    // reported.
    all_passed = all_passed && package.has_value();
    // std::endl flushes, so this line is visible before a possibly long download starts.
    std::cout << core::kDivisions[i] << '\t'
              << (package ? core::to_json(*package) + '\t' + expiry_report(*package)
                          : package.error())
              << std::endl;
    // A division whose entry failed gets no second line, as there is no package to fetch.
    if (!download || !package) continue;
    // Runs on this thread, so the next division's line waits until this download ends.
    const auto downloaded = check_download(*package, source);
    all_passed = all_passed && downloaded.has_value();
    std::cout << core::kDivisions[i] << '\t'
              << (downloaded ? "download: " + std::to_string(package->bytes) +
                                   " bytes, size and sha256 match the signed entry"
                             : "download failed: " + downloaded.error())
              << std::endl;
  }
  return all_passed ? kExitSuccess : kExitFailure;
}

}  // namespace morvex::release_tool
