/*
 * Decides which WebView2 Runtime folders are worth loading, and in what order. The variable's
 * value, the registry entries and the file test come from the caller. Two functions bring the
 * registry's two forms into one record of origin, folder and version text; usable_runtimes then
 * parses, filters and sorts these records. Failures are returned as values whose description can
 * be shown to the user.
 */
#include "shell/win32/webview2_runtime.h"

#include <algorithm>

#include "base/wide_text_win32.h"

namespace morvex::shell::win32 {
namespace {

std::string join(const std::vector<std::string>& parts) {
  std::string joined;
  for (const auto& part : parts) {
    if (!joined.empty()) joined += "; ";
    joined += part;
  }
  return joined;
}

std::string version_text(const RuntimeVersion& version) {
  const auto& [major, minor, build, patch] = version.parts;
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(build) + "." +
         std::to_string(patch);
}

struct Candidate {
  RuntimeVersion version;
  base::Path folder;
};

}  // namespace

// Takes exactly four decimal parts: "120.0.2210.91" gives 120, 0, 2210 and 91, while an empty
// part, a sign, a space or a suffix gives nullopt.
std::optional<RuntimeVersion> parse_runtime_version(std::wstring_view text) {
  RuntimeVersion version;
  for (std::size_t i = 0; i < version.parts.size(); ++i) {
    // Without a further dot, find returns npos, which min turns into the end of the text.
    const std::size_t end = std::min(text.find(L'.'), text.size());
    const std::wstring_view number = text.substr(0, end);
    // UINT32_MAX has ten digits, so longer parts are refused before they could overflow the 64-bit
    // value; the check after the loop refuses 4294967296.
    if (number.empty() || number.size() > 10) return std::nullopt;
    std::uint64_t value = 0;
    for (const wchar_t digit : number) {
      if (digit < L'0' || digit > L'9') return std::nullopt;
      value = value * 10 + static_cast<std::uint64_t>(digit - L'0');
    }
    if (value > UINT32_MAX) return std::nullopt;
    version.parts[i] = static_cast<std::uint32_t>(value);
    const bool last = i + 1 == version.parts.size();
    // The fourth part, and no earlier one, must end the text: "1.2.3" fails at its third part,
    // "1.2.3.4.5" at its fourth.
    if (last != (end == text.size())) return std::nullopt;
    text.remove_prefix(last ? end : end + 1);
  }
  return version;
}

// The loader also calls this with an empty path, to name the file in its message.
base::Path client_dll_in(const base::Path& runtime_folder) {
  return runtime_folder / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll";
}

// A full path names its drive or share ("C:\..." or "\\server\share\..."), so that nothing of the
// current folder or drive decides where it leads.
std::expected<std::optional<base::Path>, RuntimeFailure> fixed_version_folder(
    const std::optional<std::wstring>& variable) {
  // Unset or empty counts as success without a folder, which sends the loader on to the installed
  // runtimes.
  if (!variable || variable->empty()) return std::nullopt;
  base::Path folder(base::to_utf8(*variable));
  if (!folder.is_absolute()) {
    return std::unexpected(RuntimeFailure{RuntimeFault::FixedVersionUnusable,
                                          base::to_utf8(kFixedVersionVariable) + " is \"" +
                                              base::to_utf8(*variable) +
                                              "\", which is not a full path to a folder"});
  }
  return folder;
}

RegisteredRuntime runtime_in_folder(std::string where, const base::Path& version_folder) {
  // The folder is named after the version; a trailing separator leaves the name empty.
  const base::Path folder =
      version_folder.file_name().empty() ? version_folder.parent() : version_folder;
  // The name is taken as version text unchecked; usable_runtimes refuses it if it does not parse.
  return RegisteredRuntime{std::move(where), folder, base::to_wide(folder.file_name())};
}

RegisteredRuntime runtime_at_location(std::string where, const base::Path& location,
                                      std::wstring_view version) {
  return RegisteredRuntime{std::move(where), location / base::to_utf8(version),
                           std::wstring(version)};
}

std::expected<std::vector<base::Path>, RuntimeFailure> usable_runtimes(
    std::span<const RegisteredRuntime> registered,
    const std::function<bool(const base::Path&)>& file_exists) {
  if (registered.empty()) {
    return std::unexpected(
        RuntimeFailure{RuntimeFault::NotInstalled, "no WebView2 Runtime is installed"});
  }
  std::vector<Candidate> candidates;
  std::vector<std::string> skipped;
  // Tells the two faults apart when no candidate is left: one old runtime with its DLL in place is
  // enough for Outdated, whatever else was skipped.
  bool outdated = false;
  for (const auto& runtime : registered) {
    const std::string where = runtime.where + ": ";
    const auto version = parse_runtime_version(runtime.version);
    if (!version) {
      skipped.push_back(where + "\"" + base::to_utf8(runtime.version) + "\" is not a version");
    } else if (*version == RuntimeVersion{}) {
      // What the runtime's updater leaves behind when the runtime is uninstalled.
      skipped.push_back(where + "version 0.0.0.0, uninstalled");
    } else if (!runtime.folder.is_absolute()) {
      skipped.push_back(where + "\"" + runtime.folder.text() + "\" is not a full path");
    } else if (const auto dll = client_dll_in(runtime.folder); !file_exists(dll)) {
      // Tested before the age, so an old version whose DLL is gone does not count as outdated.
      skipped.push_back(where + dll.text() + " is missing");
    } else if (*version < kOldestUsableRuntime) {
      outdated = true;
      skipped.push_back(where + "version " + version_text(*version) + " is older than " +
                        version_text(kOldestUsableRuntime));
    } else {
      candidates.push_back(Candidate{*version, runtime.folder});
    }
  }
  if (candidates.empty()) {
    return std::unexpected(
        RuntimeFailure{outdated ? RuntimeFault::Outdated : RuntimeFault::NotInstalled,
                       std::string(outdated ? "no recent enough" : "no usable") +
                           " WebView2 Runtime is installed (" + join(skipped) + ")"});
  }
  // Stable: of two entries for one version, the first registry location keeps its place.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.version > b.version; });
  // Holds at least one folder on success, so the loader has something to try.
  std::vector<base::Path> folders;
  for (auto& candidate : candidates) {
    // Both registry forms usually name the same folder.
    if (std::ranges::find(folders, candidate.folder) == folders.end()) {
      folders.push_back(std::move(candidate.folder));
    }
  }
  return folders;
}

}  // namespace morvex::shell::win32
