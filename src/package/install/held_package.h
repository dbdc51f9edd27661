// The verified package, held open from its last check until its setup program has ended. On
// Windows the handle lets others read the file but not write, rename or delete it, so the program
// that runs is the one that was checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

namespace morvex {

class HeldPackage {
 public:
  // Opens an existing file for reading only. Fails with the I/O failure text.
  static std::expected<HeldPackage, std::string> open(const std::filesystem::path& path);

  HeldPackage(HeldPackage&& other) noexcept;
  HeldPackage& operator=(HeldPackage&& other) noexcept;
  ~HeldPackage();

  // Reads on from the last read: the count read, 0 at the end of the file.
  std::expected<std::size_t, std::string> read(std::span<std::byte> buffer);

  // A file descriptor or a Windows HANDLE; -1 is invalid in both.
  using NativeHandle = std::intptr_t;
  NativeHandle native_handle() const { return handle_; }

 private:
  static constexpr NativeHandle kInvalidHandle = -1;

  explicit HeldPackage(NativeHandle handle) : handle_(handle) {}
  void close() noexcept;

  NativeHandle handle_ = kInvalidHandle;
};

}  // namespace morvex
