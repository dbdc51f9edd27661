/*
 * Carries out the file operations with POSIX calls, turning errno into the returned error text.
 * Kind queries share one stat helper, and folder creation uses them to find the nearest existing
 * parent before making folders from the top down. Tree removal works through open folder
 * descriptors and reports nothing, so a caller that must know the result has to look at the path
 * again.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "base/file_system.h"
#include "base/io_error.h"
#include "base/unique_fd.h"

namespace morvex::base {
namespace {

bool is_dot_entry(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// O_DIRECTORY makes the open fail on anything but a folder and O_NOFOLLOW makes it fail on a link
// in the last component, so a successful open is a real folder. O_CLOEXEC keeps the descriptor out
// of programs started meanwhile.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

std::expected<void, std::string> done_or_error(int result) {
  if (result != 0) return std::unexpected(io_error_text(errno));
  return {};
}

std::expected<FileKind, std::string> kind_of(const Path& path,
                                             int (*status_of)(const char*, struct stat*)) {
  struct stat status {};
  if (status_of(path.text().c_str(), &status) != 0) {
    // ENOTDIR means a parent in the path is a file, so nothing can exist below it. Other errors,
    // such as a refused search permission, leave the answer unknown and are returned.
    if (errno == ENOENT || errno == ENOTDIR) return FileKind::missing;
    return std::unexpected(io_error_text(errno));
  }
  if (S_ISREG(status.st_mode)) return FileKind::regular;
  if (S_ISDIR(status.st_mode)) return FileKind::directory;
  return FileKind::other;
}

}  // namespace

std::expected<FileKind, std::string> file_kind(const Path& path) {
  return kind_of(path, ::stat);
}

std::expected<FileKind, std::string> entry_kind(const Path& path) {
  return kind_of(path, ::lstat);
}

std::expected<void, std::string> create_directories(const Path& path) {
  const auto kind = file_kind(path);
  if (!kind) return std::unexpected(kind.error());
  if (*kind == FileKind::directory) return {};
  if (*kind != FileKind::missing) return std::unexpected(io_error_text(ENOTDIR));
  const Path parent = path.parent();
  // The recursion ends at an existing folder, at an empty parent or at a path that is its own
  // parent. For /a/b/c with only /a present, the call for /a returns at once, then /a/b and /a/b/c
  // are made in that order.
  if (!parent.empty() && parent != path) {
    if (auto made = create_directories(parent); !made) return made;
  }
  // Another process may make it at the same time.
  if (::mkdir(path.text().c_str(), 0777) != 0 && errno != EEXIST)
    return std::unexpected(io_error_text(errno));
  return {};
}

std::expected<void, std::string> remove_file(const Path& path) {
  return done_or_error(::unlink(path.text().c_str()));
}

std::expected<void, std::string> replace_file(const Path& from, const Path& to) {
  return done_or_error(::rename(from.text().c_str(), to.text().c_str()));
}

// Every entry is reached through the descriptor of the folder that holds it, and a folder is
// opened without following a link: a folder swapped for a link while the tree is removed is
// removed as the link, its target never entered.
namespace {

void remove_entries(int folder) {
  // closedir closes the descriptor its stream was made from, while folder is still needed for the
  // unlinkat and openat calls below, so the stream gets a duplicate.
  UniqueFd listing(::dup(folder));
  if (!listing) return;
  DIR* directory = ::fdopendir(listing.get());
  if (directory == nullptr) return;
  // From here the stream owns the duplicate; keeping it in listing too would close it twice.
  listing.release();
  // Names are gathered before anything is deleted, because changing a folder while reading it
  // makes the remaining entries unpredictable.
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(directory)) {
    if (!is_dot_entry(entry->d_name)) names.emplace_back(entry->d_name);
  }
  ::closedir(directory);
  for (const std::string& name : names) {
    if (::unlinkat(folder, name.c_str(), 0) == 0) continue;
    const UniqueFd child(::openat(folder, name.c_str(), kFolderFlags));
    if (child) remove_entries(child.get());
    ::unlinkat(folder, name.c_str(), AT_REMOVEDIR);
  }
}

}  // namespace

void remove_tree(const Path& path) {
  if (::unlink(path.text().c_str()) == 0) return;
  const UniqueFd folder(::open(path.text().c_str(), kFolderFlags));
  if (!folder) return;
  remove_entries(folder.get());
  ::rmdir(path.text().c_str());
}

std::expected<std::vector<std::string>, std::string> directory_names(const Path& path) {
  DIR* directory = ::opendir(path.text().c_str());
  if (directory == nullptr) return std::unexpected(io_error_text(errno));
  std::vector<std::string> names;
  // readdir returns null both at the end and on failure; only errno, cleared beforehand, tells
  // them apart. It is saved before closedir can change it.
  errno = 0;
  while (const dirent* entry = ::readdir(directory)) {
    if (!is_dot_entry(entry->d_name)) names.emplace_back(entry->d_name);
  }
  const int error = errno;
  ::closedir(directory);
  if (error != 0) return std::unexpected(io_error_text(error));
  return names;
}

std::expected<Path, std::string> current_directory() {
  std::vector<char> buffer(4096);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return std::unexpected(io_error_text(errno));
    buffer.resize(buffer.size() * 2);
  }
  return Path(buffer.data());
}

std::expected<Path, std::string> absolute_path(const Path& path) {
  if (path.empty()) return std::unexpected(io_error_text(EINVAL));
  if (path.is_absolute()) return path;
  auto current = current_directory();
  if (!current) return current;
  return *current / path.text();
}

std::expected<Path, std::string> temp_directory() {
  const char* tmpdir = std::getenv("TMPDIR");
  if (tmpdir != nullptr && *tmpdir != '\0') return Path(tmpdir);
  return Path("/tmp");
}

}  // namespace morvex::base
