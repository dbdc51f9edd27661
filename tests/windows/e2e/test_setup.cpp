// A Windows setup program for the end-to-end suite, published as each division's package.
//
// It appends one JSON line to the file named by MORVEX_TEST_SETUP_LOG as it starts: its command
// line and its own path. When MORVEX_TEST_SETUP_GATE names a file, it waits until that file exists,
// so a test can hold an installation in its "installing" phase. It ends with the exit code written
// at the end of its own file as "morvex-test-exit-code=<n>" (the test appends it before publishing,
// which gives each package its own digest), or 0 without one.
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "base/wide_text_win32.h"

namespace {

constexpr char kExitCodeMark[] = "morvex-test-exit-code=";
constexpr std::streamoff kTailBytes = 256;
constexpr DWORD kGatePollMs = 50;

std::wstring environment_value(const wchar_t* name) {
  std::wstring value(32768, L'\0');
  const DWORD length =
      GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
  value.resize(length < value.size() ? length : 0);
  return value;
}

std::wstring own_path() {
  std::wstring path(32768, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(length);
  return path;
}

// A JSON string: the paths hold backslashes and may hold quotes.
std::string json_string(const std::string& text) {
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      quoted += escaped;
    } else {
      quoted += c;
    }
  }
  return quoted + '"';
}

UINT exit_code_of(const std::wstring& path) {
  // The mark is in the file's last bytes.
  std::ifstream file(path.c_str(), std::ios::binary | std::ios::ate);
  const std::streamoff size = file.tellg();
  const std::streamoff tail = size < kTailBytes ? size : kTailBytes;
  std::string content(static_cast<std::size_t>(tail), '\0');
  file.seekg(size - tail);
  file.read(content.data(), tail);
  const std::size_t mark = content.rfind(kExitCodeMark);
  if (mark == std::string::npos) return 0;
  return static_cast<UINT>(std::stoul(content.substr(mark + sizeof kExitCodeMark - 1)));
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  const std::wstring path = own_path();
  const UINT exit_code = exit_code_of(path);
  const std::wstring log = environment_value(L"MORVEX_TEST_SETUP_LOG");
  if (!log.empty()) {
    std::ofstream out(log.c_str(), std::ios::app | std::ios::binary);
    out << "{\"command_line\":" << json_string(morvex::base::to_utf8(GetCommandLineW()))
        << ",\"path\":" << json_string(morvex::base::to_utf8(path))
        << ",\"exit_code\":" << exit_code << "}\n";
  }
  const std::wstring gate = environment_value(L"MORVEX_TEST_SETUP_GATE");
  while (!gate.empty() && GetFileAttributesW(gate.c_str()) == INVALID_FILE_ATTRIBUTES) {
    Sleep(kGatePollMs);
  }
  return static_cast<int>(exit_code);
}
