// The per-user lock that keeps installs apart: the window's install and an unattended run, or two
// unattended runs, never download and run setup programs at the same time for one user. The
// operating system owns it, so a process that dies gives it back at once.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace morvex::core {

// The per-user lock that lets only one process at a time download and run setups.
class InstallLock {
 public:
  // Takes the lock without waiting: std::nullopt when another process holds it; an error text
  // when the lock cannot be made at all. Released on destruction, and by the OS if the process
  // dies. One process holds it at most once: a second take while it is held gives std::nullopt too.
  // On Windows the lock is a mutex, which belongs to a thread: destroy it on the thread that took
  // it.
  static std::expected<std::optional<InstallLock>, std::string> try_take();

  InstallLock(InstallLock&& other) noexcept;
  InstallLock& operator=(InstallLock&& other) noexcept;
  InstallLock(const InstallLock&) = delete;
  InstallLock& operator=(const InstallLock&) = delete;
  ~InstallLock();

 private:
  // A file descriptor or a Windows HANDLE; -1 is invalid in both.
  using NativeHandle = std::intptr_t;
  static constexpr NativeHandle kInvalidHandle = -1;

  explicit InstallLock(NativeHandle handle) : handle_(handle) {}
  void release() noexcept;

  NativeHandle handle_ = kInvalidHandle;
};

}  // namespace morvex::core
