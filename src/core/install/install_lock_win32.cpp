#include <windows.h>
// windows.h first: sddl.h and aclapi.h depend on its types.
#include <aclapi.h>
#include <sddl.h>

#include <atomic>
#include <string>

#include "base/local_memory_win32.h"
#include "base/wide_text_win32.h"
#include "core/install/install_lock.h"
#include "base/io_error.h"
#include "base/process_user_win32.h"

namespace morvex::core {
namespace {

// A mutex is recursive for the thread that owns it: this keeps a second take in this process out.
std::atomic<bool> g_held_here{false};

std::wstring sid_text(PSID sid) {
  wchar_t* raw = nullptr;
  if (!::ConvertSidToStringSidW(sid, &raw)) return {};
  const base::LocalMemory<wchar_t> text(raw);
  return text.get();
}

std::string cannot_make_text(DWORD os_error) {
  return "Cannot make the installation lock: " + base::io_error_text(static_cast<int>(os_error));
}

// The owner the mutex was made with; another user who made the name first must not hold our lock.
std::expected<bool, std::string> owned_by(HANDLE mutex, PSID user) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR raw_descriptor = nullptr;
  const DWORD error = ::GetSecurityInfo(mutex, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                                        nullptr, nullptr, nullptr, &raw_descriptor);
  if (error != ERROR_SUCCESS) return std::unexpected(cannot_make_text(error));
  const base::LocalMemory<void> descriptor(raw_descriptor);
  return owner != nullptr && ::EqualSid(owner, user);
}

// A mutex in the global namespace spans the user's sessions; the user's SID in its name keeps
// users apart, and its access list lets only that user and SYSTEM open it (MUTEX_ALL_ACCESS). An
// owner that dies leaves it abandoned, which the next wait takes as free.
std::expected<base::KernelHandle, std::string> take_mutex() {
  auto user = base::ProcessUser::of_this_process();
  if (!user) return std::unexpected("Cannot make the installation lock: " + user.error());
  const std::wstring sid = sid_text(user->sid());
  if (sid.empty()) return std::unexpected(cannot_make_text(::GetLastError()));

  const std::wstring rules = L"O:" + sid + L"D:P(A;;0x1f0001;;;" + sid + L")(A;;0x1f0001;;;SY)";
  PSECURITY_DESCRIPTOR raw_descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(rules.c_str(), SDDL_REVISION_1,
                                                              &raw_descriptor, nullptr)) {
    return std::unexpected(cannot_make_text(::GetLastError()));
  }
  const base::LocalMemory<void> descriptor(raw_descriptor);
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.get(), FALSE};

  const std::wstring name = L"Global\\MorvexInstaller.Install." + sid;
  base::KernelHandle mutex(::CreateMutexExW(&attributes, name.c_str(), 0,
                                            SYNCHRONIZE | MUTEX_MODIFY_STATE | READ_CONTROL));
  if (!mutex) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_ACCESS_DENIED) {
      return std::unexpected("The installation lock " + base::to_utf8(name) +
                             " belongs to another user.");
    }
    return std::unexpected(cannot_make_text(error));
  }
  if (::GetLastError() == ERROR_ALREADY_EXISTS) {
    auto ours = owned_by(mutex.get(), user->sid());
    if (!ours) return std::unexpected(ours.error());
    if (!*ours) {
      return std::unexpected("The installation lock " + base::to_utf8(name) +
                             " belongs to another user.");
    }
  }

  switch (::WaitForSingleObject(mutex.get(), 0)) {
    case WAIT_OBJECT_0:
    case WAIT_ABANDONED:
      return mutex;
    case WAIT_TIMEOUT:
      return base::KernelHandle();
    default:
      return std::unexpected(cannot_make_text(::GetLastError()));
  }
}

}  // namespace

std::expected<std::optional<InstallLock>, std::string> InstallLock::try_take() {
  if (g_held_here.exchange(true)) return std::optional<InstallLock>();
  auto mutex = take_mutex();
  if (!mutex || !*mutex) {
    g_held_here.store(false);
    if (!mutex) return std::unexpected(mutex.error());
    return std::optional<InstallLock>();
  }
  return std::optional<InstallLock>(InstallLock(reinterpret_cast<NativeHandle>(mutex->release())));
}

void InstallLock::release() noexcept {
  if (handle_ == kInvalidHandle) return;
  const auto mutex = reinterpret_cast<HANDLE>(handle_);
  ::ReleaseMutex(mutex);
  ::CloseHandle(mutex);
  handle_ = kInvalidHandle;
  g_held_here.store(false);
}

}  // namespace morvex::core
