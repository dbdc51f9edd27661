#include <windows.h>

#include <array>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/io_error.h"
#include "base/local_memory_win32.h"
#include "base/owned.h"
#include "base/wide_text_win32.h"
#include "core/http/stop_request.h"
#include "core/install/setup_run.h"

namespace morvex::core {
namespace {

// An inheritable duplicate of one of this process's standard handles; empty when it has none
// (a GUI process usually has none) or it cannot be duplicated.
base::KernelHandle inheritable_standard_handle(DWORD which) {
  const HANDLE original = ::GetStdHandle(which);
  if (original == nullptr || original == INVALID_HANDLE_VALUE) return {};
  HANDLE copy = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), original, ::GetCurrentProcess(), &copy, 0, TRUE,
                         DUPLICATE_SAME_ACCESS)) {
    return {};
  }
  return base::KernelHandle(copy);
}

// Limits inheritance to the listed handles, so that the setup program does not also get whatever
// else is inheritable in this process at the moment (the download's sockets among them).
class InheritOnly {
 public:
  static std::expected<std::unique_ptr<InheritOnly>, std::string> create(
      std::vector<HANDLE> handles) {
    std::unique_ptr<InheritOnly> inherit(new InheritOnly(std::move(handles)));
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    inherit->storage_ = std::make_unique<std::byte[]>(size);
    const auto list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(inherit->storage_.get());
    if (!::InitializeProcThreadAttributeList(list, 1, 0, &size)) {
      return std::unexpected(base::last_io_error_text());
    }
    inherit->list_.reset(list);
    std::vector<HANDLE>& listed = inherit->handles_;
    if (!::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, listed.data(),
                                     listed.size() * sizeof(HANDLE), nullptr, nullptr)) {
      return std::unexpected(base::last_io_error_text());
    }
    return inherit;
  }

  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_.get(); }

 private:
  explicit InheritOnly(std::vector<HANDLE> handles) : handles_(std::move(handles)) {}

  // The attribute list refers to this array until it is deleted.
  std::vector<HANDLE> handles_;
  std::unique_ptr<std::byte[]> storage_;
  // Declared last: deleted before the storage it lives in.
  base::Owned<std::remove_pointer_t<LPPROC_THREAD_ATTRIBUTE_LIST>, ::DeleteProcThreadAttributeList>
      list_;
};

}  // namespace

// The held handle denies writing, renaming and deleting the file, so starting it by its path
// starts the file that was checked.
std::expected<void, SetupFailure> run_setup_program(const base::Path& program,
                                                    const base::NativeFile& /*checked*/) {
  const auto failed = [](std::string text) {
    return std::unexpected(SetupFailure{std::move(text), std::nullopt});
  };
  // The program is named explicitly so that nothing is searched for, and quoted in the command
  // line so that a path with spaces stays the program's first argument.
  const std::wstring program_name = base::to_wide(program.text());
  std::wstring command_line = L"\"" + program_name + L"\" /S /CURRENTUSER";

  const std::array<base::KernelHandle, 3> standard = {
      inheritable_standard_handle(STD_INPUT_HANDLE), inheritable_standard_handle(STD_OUTPUT_HANDLE),
      inheritable_standard_handle(STD_ERROR_HANDLE)};
  std::vector<HANDLE> inherited;
  for (const base::KernelHandle& handle : standard) {
    if (handle.get() != nullptr) inherited.push_back(handle.get());
  }

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = standard[0].get();
  startup.StartupInfo.hStdOutput = standard[1].get();
  startup.StartupInfo.hStdError = standard[2].get();

  // An empty handle list is invalid: with no standard handles nothing is inherited at all.
  std::unique_ptr<InheritOnly> inherit_only;
  DWORD flags = 0;
  if (!inherited.empty()) {
    auto created = InheritOnly::create(std::move(inherited));
    if (!created) return std::unexpected(SetupFailure{std::move(created.error()), std::nullopt});
    inherit_only = std::move(*created);
    startup.lpAttributeList = inherit_only->get();
    flags |= EXTENDED_STARTUPINFO_PRESENT;
  }

  // Environment and current directory are this process's own (null arguments).
  PROCESS_INFORMATION info{};
  BOOL created = FALSE;
  DWORD create_error = ERROR_SUCCESS;
  const bool started = run_unless_stopped([&] {
    created = ::CreateProcessW(program_name.c_str(), command_line.data(), nullptr, nullptr,
                               inherit_only != nullptr, flags, nullptr, nullptr,
                               &startup.StartupInfo, &info);
    if (!created) create_error = ::GetLastError();
  });
  if (!started) return failed(std::string(kInstallationStopped));
  if (!created) return failed(base::io_error_text(static_cast<int>(create_error)));
  const base::KernelHandle process(info.hProcess);
  const base::KernelHandle thread(info.hThread);

  if (::WaitForSingleObject(process.get(), INFINITE) == WAIT_FAILED) {
    return failed(base::last_io_error_text());
  }
  DWORD exit_code = 0;
  if (!::GetExitCodeProcess(process.get(), &exit_code)) {
    return failed(base::last_io_error_text());
  }
  if (exit_code == 0) return {};
  return std::unexpected(SetupFailure{windows_setup_failure_text(exit_code), exit_code});
}

}  // namespace morvex::core
