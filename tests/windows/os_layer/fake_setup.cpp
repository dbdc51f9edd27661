// A stand-in for an app's setup program in the setup-run tests. Its own file name says how it ends:
// "exit-<N>" anywhere in the name ends it with exit code N (decimal, up to 4294967295), "crash"
// with an unhandled access violation, and anything else with exit code 0.
//
// Before that it writes "fake setup output" to its standard output, calls SetEvent on the handle
// number that MORVEX_FAKE_SETUP_HANDLE gives (if any), and, when MORVEX_FAKE_SETUP_RECORD names a
// file, writes to it one line each, in UTF-8: its command line, its current directory, the result
// of that SetEvent ("set", "failed" or "none") and, after a pause, "finished".
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/wide_text_win32.h"

namespace {

std::wstring own_file_name() {
  std::vector<wchar_t> path(32768);
  const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  const std::wstring_view full(path.data(), length);
  return std::wstring(full.substr(full.find_last_of(L"\\/") + 1));
}

std::wstring current_dir() {
  std::vector<wchar_t> path(32768);
  const DWORD length = ::GetCurrentDirectoryW(static_cast<DWORD>(path.size()), path.data());
  return std::wstring(path.data(), length);
}

std::string signal_handle() {
  const wchar_t* number = ::_wgetenv(L"MORVEX_FAKE_SETUP_HANDLE");
  if (number == nullptr) return "none";
  const auto value = static_cast<std::uintptr_t>(std::wcstoull(number, nullptr, 10));
  return ::SetEvent(reinterpret_cast<HANDLE>(value)) ? "set" : "failed";
}

void write_output() {
  constexpr std::string_view kOutput = "fake setup output\n";
  DWORD written = 0;
  ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), kOutput.data(), kOutput.size(), &written, nullptr);
}

}  // namespace

int main() {
  write_output();
  const std::string handle_result = signal_handle();
  if (const wchar_t* record_path = ::_wgetenv(L"MORVEX_FAKE_SETUP_RECORD")) {
    std::ofstream record(record_path, std::ios::binary);
    record << morvex::base::to_utf8(::GetCommandLineW()) << '\n'
           << morvex::base::to_utf8(current_dir()) << '\n'
           << handle_result << '\n'
           << std::flush;
    // A caller that does not wait for the program to end would read the record without this line.
    ::Sleep(300);
    record << "finished\n";
  }

  const std::wstring name = own_file_name();
  if (name.find(L"crash") != std::wstring::npos) {
    // No error report dialog on a desktop: the crash ends the program at once.
    ::SetErrorMode(SEM_NOGPFAULTERRORBOX);
    ::RaiseException(EXCEPTION_ACCESS_VIOLATION, EXCEPTION_NONCONTINUABLE, 0, nullptr);
  }
  if (const auto at = name.find(L"exit-"); at != std::wstring::npos) {
    ::ExitProcess(static_cast<UINT>(std::wcstoul(name.c_str() + at + 5, nullptr, 10)));
  }
  return 0;
}
