// Output of a GUI-subsystem program through attach_parent_console, seen from its parent: into the
// pipes a caller redirected it to, even with a console to attach to, and nowhere when started
// detached. Output onto the console itself needs a real one: Wine's has no screen to read back
// without a display, and its C runtime cannot reopen a GUI program's stdout.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/local_memory_win32.h"
#include "base/wide_text_win32.h"

namespace morvex::host {
namespace {

using base::KernelHandle;

std::filesystem::path executable_dir() {
  std::vector<wchar_t> path(32768);
  const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  return std::filesystem::path(std::wstring(path.data(), length)).parent_path();
}

// Starts the console writer with these standard handles and creation flags; its exit code.
DWORD run_writer(HANDLE out, HANDLE err, DWORD flags) {
  const std::wstring program = (executable_dir() / L"morvex_console_writer.exe").native();
  std::wstring command_line = L"\"" + program + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE, flags,
                        nullptr, nullptr, &startup, &info)) {
    throw std::runtime_error("cannot start " + base::to_utf8(program));
  }
  ::CloseHandle(info.hThread);
  const KernelHandle process(info.hProcess);
  if (::WaitForSingleObject(process.get(), 30000) != WAIT_OBJECT_0) {
    ::TerminateProcess(process.get(), 1);
    throw std::runtime_error("the console writer did not end");
  }
  DWORD code = 0;
  ::GetExitCodeProcess(process.get(), &code);
  return code;
}

struct Pipe {
  KernelHandle read;
  KernelHandle write;
};

Pipe inheritable_pipe() {
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  if (!::CreatePipe(&read, &write, &inherited, 0)) throw std::runtime_error("CreatePipe failed");
  ::SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
  return {KernelHandle(read), KernelHandle(write)};
}

std::string read_all(HANDLE pipe) {
  std::string text;
  char buffer[256];
  DWORD count = 0;
  while (::ReadFile(pipe, buffer, sizeof buffer, &count, nullptr) && count > 0) {
    text.append(buffer, count);
  }
  return text;
}

TEST(ParentConsole, RedirectedOutputStaysInTheCallersPipes) {
  // With a console to attach to, the pipes still win.
  ::AllocConsole();
  Pipe out = inheritable_pipe();
  Pipe err = inheritable_pipe();
  std::string out_text;
  std::string err_text;
  std::thread out_reader([&] { out_text = read_all(out.read.get()); });
  std::thread err_reader([&] { err_text = read_all(err.read.get()); });
  const DWORD code = run_writer(out.write.get(), err.write.get(), 0);
  out.write.reset();
  err.write.reset();
  out_reader.join();
  err_reader.join();
  EXPECT_EQ(code, 7u);
  // The C runtime's streams write text mode; WriteFile writes the bytes as they are.
  EXPECT_EQ(out_text, "console writer: stdout\r\nconsole writer: handle\n");
  EXPECT_EQ(err_text, "console writer: stderr\r\n");
}

TEST(ParentConsole, StartedDetachedItWritesNowhereAndRunsOn) {
  EXPECT_EQ(run_writer(nullptr, nullptr, DETACHED_PROCESS), 7u);
}

}  // namespace
}  // namespace morvex::host
