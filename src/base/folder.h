// A folder held open, whose entries are made, opened, renamed and removed relative to it, never
// through a link: a layout others will serve, written where other users might have planted links.
// A folder that another user owns, or that others may write without the sticky bit, is refused,
// since whoever may write it can swap what is in it.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/file_system.h"
#include "base/native_file.h"
#include "base/path.h"

namespace morvex::base {

class Folder {
 public:
  // The folder at path, made with every missing folder above it; links on the way are followed,
  // as the user named the path.
  static std::expected<Folder, std::string> make(const Path& path);

  // The folder `name` inside, made when missing; a link there is refused.
  std::expected<Folder, std::string> make_child(const std::string& name) const;
  // The folder `name` inside when there (nullopt when missing), with the same checks.
  std::expected<std::optional<Folder>, std::string> existing_child(const std::string& name) const;

  // What is at `name`, a link seen as itself (other).
  std::expected<FileKind, std::string> kind(const std::string& name) const;
  // A new file; fails when anything is at `name`.
  std::expected<NativeFile, std::string> create_new(const std::string& name, FileMode mode) const;
  // An existing regular file, for reading.
  std::expected<NativeFile, std::string> open_held(const std::string& name) const;
  // Removes the file or link `name`; succeeds when nothing is there.
  std::expected<void, std::string> remove(const std::string& name) const;
  // Renames `from` to `to`, replacing a file there; fails unless `to` is then the file `held`, the
  // one that was checked (on Windows, whose sharing kept it from being swapped, closed first).
  std::expected<void, std::string> rename(const std::string& from, const std::string& to,
                                          NativeFile held) const;

  // Where a file of this folder is written before it is known to be whole.
  static std::string partial_name(const std::string& name) { return ".partial-" + name; }
  // bytes as the file `name`, whole or not at all: written to its partial (whatever was at the
  // partial's name, an earlier run's part or a planted link, goes first), flushed to disk, then
  // renamed over `name`. The partial is removed when any step fails.
  std::expected<void, std::string> write_whole(const std::string& name, std::string_view bytes,
                                               FileMode mode) const;

  const Path& path() const { return path_; }

  Folder(Folder&& other) noexcept;
  Folder& operator=(Folder&& other) noexcept;
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  ~Folder();

 private:
  Folder(Path path, NativeFile::NativeHandle handle) : path_(std::move(path)), handle_(handle) {}
  static NativeFile adopt(NativeFile::NativeHandle handle) { return NativeFile(handle); }
  // "cannot <doing> <path>: " and the calling thread's last I/O failure.
  static std::unexpected<std::string> failure(const Path& path, std::string_view doing);
  void close() noexcept;

  Path path_;
  NativeFile::NativeHandle handle_ = NativeFile::kInvalidHandle;
};

}  // namespace morvex::base
