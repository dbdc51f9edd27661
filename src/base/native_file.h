// A file reached through the operating system's own handle: a new file written front to back, or
// an existing file read from the start. Other processes may read it while it is open; on Windows
// they may not write, rename or delete it, so a checked package stays the file that was checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "base/path.h"

namespace morvex::base {

// Who may read a new file: its owner only (the download folder's files, logs, results), or as the
// umask allows (a layout that a web server or share serves to others).
enum class FileMode { owner_only, from_umask };

class Folder;

class NativeFile {
 public:
  // A new file: fails with the I/O failure text also when anything exists at path, so it never
  // opens a file that was there before, nor writes through a link.
  static std::expected<NativeFile, std::string> create_new(const Path& path,
                                                           FileMode mode = FileMode::owner_only);
  // An existing file, for reading only, never through a symbolic link.
  static std::expected<NativeFile, std::string> open_held(const Path& path);
  // An existing file for reading, symbolic links followed and others free to write it: a file the
  // user names, not a package.
  static std::expected<NativeFile, std::string> open_to_read(const Path& path);

  NativeFile(NativeFile&& other) noexcept;
  NativeFile& operator=(NativeFile&& other) noexcept;
  ~NativeFile();

  // Reads on from the last read: the count read, 0 at the end of the file.
  std::expected<std::size_t, std::string> read(std::span<std::byte> buffer);

  // Appends every byte; interrupted writes are resumed.
  std::expected<void, std::string> write_all(std::span<const std::byte> bytes);

  // Empties the file, so that the next write starts it again from its first byte.
  std::expected<void, std::string> discard_contents();

  // Forces the written data through to the disk.
  std::expected<void, std::string> flush_to_disk();

  // A file descriptor or a Windows HANDLE; -1 is invalid in both.
  using NativeHandle = std::intptr_t;
  NativeHandle native_handle() const { return handle_; }

 private:
  friend class Folder;
  static constexpr NativeHandle kInvalidHandle = -1;

  explicit NativeFile(NativeHandle handle) : handle_(handle) {}
  void close() noexcept;

  NativeHandle handle_ = kInvalidHandle;
  // Bytes written so far, and how many of them were handed to early writeback (Linux).
  std::int64_t written_ = 0;
  std::int64_t written_back_ = 0;
};

}  // namespace morvex::base
