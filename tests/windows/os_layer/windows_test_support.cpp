/*
 * Implements the helpers the Windows suites share. Failures are thrown as exceptions, so a test
 * stops at a broken setup instead of checking wrong data; only the restoring destructor swallows
 * them.
 */
#include "tests/windows/os_layer/windows_test_support.h"

#include <windows.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace morvex::test {
namespace {

void set_variable(const std::wstring& name, const std::optional<std::wstring>& value) {
  // An empty value removes the variable.
  if (::_wputenv_s(name.c_str(), value ? value->c_str() : L"") != 0) {
    throw std::runtime_error("cannot change an environment variable");
  }
}

}  // namespace

ScopedEnv::ScopedEnv(std::wstring name, std::optional<std::wstring> value)
    : name_(std::move(name)) {
  // The value is copied before the change, since the pointer from _wgetenv may not survive it. A
  // variable that was not set leaves previous_ empty, and the destructor then removes it again.
  if (const wchar_t* current = ::_wgetenv(name_.c_str())) previous_ = current;
  set_variable(name_, value);
}

ScopedEnv::~ScopedEnv() {
  // An exception leaving a destructor would end the whole test process.
  try {
    set_variable(name_, previous_);
  } catch (const std::exception&) {
    // Nothing left to restore it with; the next test sees the changed value.
  }
}

bool running_under_wine() {
  // Wine's ntdll exports its version; Windows' does not.
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::filesystem::path executable_dir() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length =
        ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) throw std::runtime_error("GetModuleFileNameW failed");
    // A path that does not fit is cut and the returned length equals the buffer size, so only a
    // smaller length proves it complete. Otherwise the buffer doubles, 260 to 520 and so on.
    if (length < buffer.size()) {
      return std::filesystem::path(std::wstring(buffer.data(), length)).parent_path();
    }
    buffer.resize(buffer.size() * 2);
  }
}

void copy_fake_setup(const std::filesystem::path& path) {
  // Throws if path already exists.
  std::filesystem::copy_file(executable_dir() / MORVEX_FAKE_SETUP_NAME, path);
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream stream(path, std::ios::binary);
  if (!stream) throw std::runtime_error("cannot read a test file");
  std::ostringstream contents;
  contents << stream.rdbuf();
  return contents.str();
}

void write_file(const std::filesystem::path& path, std::string_view contents) {
  std::ofstream stream(path, std::ios::binary);
  stream.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  // A failed open also ends here, because writing to an unopened stream leaves it failed.
  if (!stream) throw std::runtime_error("cannot write a test file");
}

}  // namespace morvex::test
