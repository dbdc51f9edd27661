#include <windows.h>

#include <array>
#include <string_view>

#include "base/wide_text_win32.h"
#include "tools/morvex-release/password_prompt.h"

namespace morvex::release_tool {
namespace {

constexpr DWORD kMaxPasswordChars = 1024;
// Room for the longest password and the end of its line, CR LF.
constexpr DWORD kLineChars = kMaxPasswordChars + 2;

using LineBuffer = std::array<wchar_t, kLineChars>;

// Zeroes the characters read when it goes, so that no copy of the password outlives the prompt.
class Wiped {
 public:
  explicit Wiped(LineBuffer& buffer) : buffer_(buffer) {}
  Wiped(const Wiped&) = delete;
  Wiped& operator=(const Wiped&) = delete;
  ~Wiped() { ::SecureZeroMemory(buffer_.data(), sizeof buffer_); }

 private:
  LineBuffer& buffer_;
};

// Reads and throws away the rest of a line that did not fit, then anything else typed ahead, so
// that none of it is left for the shell that started this program to run as a command.
void discard_rest_of_line(HANDLE input) {
  LineBuffer rest{};
  const Wiped wiped(rest);
  for (;;) {
    DWORD read = 0;
    if (::ReadConsoleW(input, rest.data(), kLineChars, &read, nullptr) == 0 || read == 0) break;
    if (std::wstring_view(rest.data(), read).find(L'\n') != std::wstring_view::npos) break;
  }
  ::FlushConsoleInputBuffer(input);
}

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
  LineBuffer line{};
  const Wiped wiped(line);
  DWORD read = 0;
  if (::ReadConsoleW(input.get(), line.data(), kLineChars, &read, nullptr) == 0) {
    return std::unexpected("no password was entered");
  }
  write_text(output.get(), "\r\n");
  std::wstring_view password(line.data(), read);
  // A whole line ends with its LF; a longer one was cut, and the rest is still waiting.
  if (!password.ends_with(L'\n')) {
    discard_rest_of_line(input.get());
    return std::unexpected("the password is longer than " + std::to_string(kMaxPasswordChars) +
                           " characters");
  }
  while (!password.empty() && (password.back() == L'\n' || password.back() == L'\r'))
    password.remove_suffix(1);
  return base::to_utf8(password);
}

}  // namespace morvex::release_tool
