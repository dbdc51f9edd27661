// The downloaded package file: always created new, written front to back, flushed to the disk and
// closed on release. Other processes may read it while it is open; on Windows they may not write,
// rename or delete it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

namespace morvex {

class PackageFile {
 public:
  // Fails with the I/O failure text, also when anything exists at path: it never opens a file
  // that was there before.
  static std::expected<PackageFile, std::string> create_new(const std::filesystem::path& path);

  PackageFile(PackageFile&& other) noexcept;
  PackageFile& operator=(PackageFile&& other) noexcept;
  ~PackageFile();

  // Appends every byte; interrupted writes are resumed.
  std::expected<void, std::string> write_all(std::span<const std::byte> bytes);

  // Empties the file, so that the next write starts it again from its first byte.
  std::expected<void, std::string> discard_contents();

  // Forces the written data through to the disk.
  std::expected<void, std::string> flush_to_disk();

 private:
  // A file descriptor or a Windows HANDLE; -1 is invalid in both.
  using NativeHandle = std::intptr_t;
  static constexpr NativeHandle kInvalidHandle = -1;

  explicit PackageFile(NativeHandle handle) : handle_(handle) {}
  void close() noexcept;

  NativeHandle handle_ = kInvalidHandle;
  // Bytes written so far, and how many of them were handed to early writeback (Linux).
  std::int64_t written_ = 0;
  std::int64_t written_back_ = 0;
};

}  // namespace morvex
