// The file-system calls the program makes, on the platform's own API. Failures are the I/O
// failure text (io_error_text of errno / GetLastError()), for callers to put after what failed.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "base/path.h"

namespace morvex::base {

enum class FileKind { missing, regular, directory, other };

// What is at `path`, symbolic links followed; missing also when a parent is not a folder.
std::expected<FileKind, std::string> file_kind(const Path& path);

// What is at `path` itself: a link (or junction) there is other, never what it points to.
std::expected<FileKind, std::string> entry_kind(const Path& path);

// The folder and every missing folder above it; succeeds when the folder is already there.
std::expected<void, std::string> create_directories(const Path& path);

// Removes one file (or link, not its target).
std::expected<void, std::string> remove_file(const Path& path);

// Moves `from` to `to`, replacing a file already at `to`.
std::expected<void, std::string> replace_file(const Path& from, const Path& to);

// Removes the folder and everything in it, best effort. A link or junction inside is removed
// itself; what it points to is left alone.
void remove_tree(const Path& path);

// The names in the folder, "." and ".." left out, in no particular order.
std::expected<std::vector<std::string>, std::string> directory_names(const Path& path);

// The process's current folder.
std::expected<Path, std::string> current_directory();

// The path made absolute against the current folder (on Windows also normalised, as the system
// does it).
std::expected<Path, std::string> absolute_path(const Path& path);

// The current user's temporary-files folder: $TMPDIR or /tmp; GetTempPathW on Windows.
std::expected<Path, std::string> temp_directory();

}  // namespace morvex::base
