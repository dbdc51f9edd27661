// What the installer has installed for the user: the last release whose setup program exited 0,
// one entry per division and target, kept in the user's state folder and shared by the window and
// the command line. It is the floor below which no release is installed. Each entry is a file of
// its own, replaced whole; a damaged one is kept aside and read as missing.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/folder.h"
#include "base/path.h"
#include "core/install/journal.h"

namespace morvex::core {

struct InstalledRelease {
  std::string division;
  std::string target;
  std::string version;
  std::string sha256;
  std::string time;    // UTC, "YYYY-MM-DDTHH:MM:SSZ"
  std::string source;  // where the package came from: the address or the folder

  bool operator==(const InstalledRelease&) const = default;
};

class InstalledRecord {
 public:
  // The record under the user's state folder (the folder made when missing).
  static std::expected<InstalledRecord, std::string> users();
  // The record in `state`, the folder the user's state goes in.
  static std::expected<InstalledRecord, std::string> in(const base::Path& state);

  // The entry for the division and target; nothing when there is none or it was damaged.
  std::optional<InstalledRelease> find(std::string_view division, std::string_view target,
                                       Journal& journal) const;
  // Replaces the entry for the release's division and target.
  std::expected<void, std::string> put(const InstalledRelease& release) const;

  const base::Path& path() const { return folder_.path(); }

 private:
  explicit InstalledRecord(base::Folder folder) : folder_(std::move(folder)) {}
  base::Folder folder_;
};

// The folder the user's state is kept in, made when missing: on Linux
// $XDG_STATE_HOME/morvex-installer (~/.local/state/...), on Windows %LOCALAPPDATA%\Morvex
// Installer.
std::expected<base::Path, std::string> users_state_folder();

}  // namespace morvex::core
