#include <windows.h>

#include "base/wide_text_win32.h"
#include "password_prompt.h"

namespace morvex::release_tool {
namespace {

constexpr DWORD kMaxPasswordChars = 1024;

class Console {
 public:
  explicit Console(const wchar_t* name)
      : handle_(::CreateFileW(name, GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                              nullptr)) {}
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;
  ~Console() {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
  }

  bool open() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

// What the console control handler needs, set before it is installed.
HANDLE g_console_input = INVALID_HANDLE_VALUE;
DWORD g_saved_console_mode = 0;

// Ctrl+C, Ctrl+Break or a closed console end the process: give the console its echo back first,
// then let the default handling end it.
BOOL WINAPI restore_console_mode(DWORD) {
  ::SetConsoleMode(g_console_input, g_saved_console_mode);
  return FALSE;
}

class EchoOff {
 public:
  explicit EchoOff(HANDLE input) : input_(input) {
    if (::GetConsoleMode(input_, &saved_) == 0) return;
    g_console_input = input_;
    g_saved_console_mode = saved_;
    handler_installed_ = ::SetConsoleCtrlHandler(restore_console_mode, TRUE) != 0;
    const DWORD quiet = (saved_ & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT |
                        ENABLE_PROCESSED_INPUT;
    active_ = ::SetConsoleMode(input_, quiet) != 0;
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;
  ~EchoOff() {
    if (active_) ::SetConsoleMode(input_, saved_);
    if (handler_installed_) ::SetConsoleCtrlHandler(restore_console_mode, FALSE);
  }

  bool active() const { return active_; }

 private:
  HANDLE input_;
  DWORD saved_ = 0;
  bool active_ = false;
  bool handler_installed_ = false;
};

void write_text(HANDLE output, std::string_view text) {
  DWORD written = 0;
  ::WriteConsoleA(output, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

}  // namespace

std::expected<std::string, std::string> read_password_from_terminal(std::string_view prompt) {
  const Console input(L"CONIN$");
  const Console output(L"CONOUT$");
  if (!input.open() || !output.open()) return std::unexpected("there is no terminal");
  const EchoOff echo_off(input.get());
  if (!echo_off.active()) return std::unexpected("echo cannot be turned off on the terminal");
  write_text(output.get(), prompt);
  std::wstring line(kMaxPasswordChars, L'\0');
  DWORD read = 0;
  if (::ReadConsoleW(input.get(), line.data(), kMaxPasswordChars, &read, nullptr) == 0) {
    return std::unexpected("no password was entered");
  }
  write_text(output.get(), "\r\n");
  line.resize(read);
  while (!line.empty() && (line.back() == L'\n' || line.back() == L'\r'))
    line.pop_back();
  return base::to_utf8(line);
}

}  // namespace morvex::release_tool
