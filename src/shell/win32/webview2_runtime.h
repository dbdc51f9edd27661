// Which WebView2 Runtime the shell uses: a fixed-version runtime when
// WEBVIEW2_BROWSER_EXECUTABLE_FOLDER names one, otherwise an installed Evergreen runtime that the
// runtime's updater has registered, found where the SDK's own loader looks. Where it finds
// several (per user and per machine), the SDK's loader takes the per-user one; this takes the
// newest that has its files, and an older one when the newest cannot be loaded. Only the
// decisions live here; the registry and the file system are read by webview2_loader.cpp.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/path.h"

namespace morvex::shell::win32 {

inline constexpr wchar_t kFixedVersionVariable[] = L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER";

// Why no runtime can be used; each has its own words in the start-up failure dialog.
enum class RuntimeFault {
  NotInstalled,          // no Evergreen runtime is registered, or none of them has its files
  Outdated,              // only runtimes older than kOldestUsableRuntime are installed
  Damaged,               // the runtime's DLL is there but cannot be loaded or lacks its entry
  FixedVersionUnusable,  // the folder that kFixedVersionVariable names holds no usable runtime
};

struct RuntimeFailure {
  RuntimeFault fault;
  std::string description;
};

struct RuntimeVersion {
  std::array<std::uint32_t, 4> parts{};
  friend auto operator<=>(const RuntimeVersion&, const RuntimeVersion&) = default;
};

// The oldest runtime that offers the interfaces the shell uses, as the SDK's loader requires.
inline constexpr RuntimeVersion kOldestUsableRuntime{{86, 0, 616, 0}};

// "131.0.2903.40": exactly four decimal numbers; anything else is no version.
std::optional<RuntimeVersion> parse_runtime_version(std::wstring_view text);

// The runtime's own DLL inside a runtime folder (this program is built for x64 only).
base::Path client_dll_in(const base::Path& runtime_folder);

// What kFixedVersionVariable asks for: nothing when it is unset or empty (the installed runtime),
// else a fixed-version runtime's folder. Only a full path is taken: a relative one would be looked
// up beside wherever the program was started, such as a Downloads folder.
std::expected<std::optional<base::Path>, RuntimeFailure> fixed_version_folder(
    const std::optional<std::wstring>& variable);

// One Evergreen runtime as one registry entry names it.
struct RegisteredRuntime {
  std::string where;  // the registry value, for the diagnostic
  base::Path folder;
  std::wstring version;
};

// The two forms in which the runtime's updater registers a runtime: the version's own folder
// (named after the version), or the application folder and the version (its subfolder's name).
RegisteredRuntime runtime_in_folder(std::string where, const base::Path& version_folder);
RegisteredRuntime runtime_at_location(std::string where, const base::Path& location,
                                      std::wstring_view version);

// The registered runtimes worth loading, newest first, or why there is none.
std::expected<std::vector<base::Path>, RuntimeFailure> usable_runtimes(
    std::span<const RegisteredRuntime> registered,
    const std::function<bool(const base::Path&)>& file_exists);

}  // namespace morvex::shell::win32
