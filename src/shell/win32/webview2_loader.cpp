#include "webview2_loader.h"

#include <filesystem>

#include "system_message.h"
#include "wide_text.h"

namespace morvex::shell::win32 {
namespace {

constexpr wchar_t LOADER_DLL[] = L"WebView2Loader.dll";

using GetVersion = HRESULT(STDAPICALLTYPE*)(PCWSTR, LPWSTR*);

std::filesystem::path executable_folder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  return std::filesystem::path(path).parent_path();
}

// GetProcAddress hands back a generic function pointer; the SDK header gives the real type.
template <class Function>
Function find_function(HMODULE module, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

std::expected<WebView2Loader, WebView2Loader::Failure> WebView2Loader::load() {
  // By its full path beside the executable, never through the DLL search path, which a folder
  // such as Downloads would let others plant a DLL into.
  const std::filesystem::path dll = executable_folder() / LOADER_DLL;
  const HMODULE module = LoadLibraryExW(dll.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (module == nullptr) {
    return std::unexpected(Failure{Fault::LoaderMissing,
                                   describe_last_error("cannot load " + to_utf8(dll.wstring()))});
  }

  WebView2Loader loader;
  loader.create_environment_ =
      find_function<CreateEnvironment>(module, "CreateCoreWebView2EnvironmentWithOptions");
  const auto get_version =
      find_function<GetVersion>(module, "GetAvailableCoreWebView2BrowserVersionString");
  if (loader.create_environment_ == nullptr || get_version == nullptr) {
    return std::unexpected(Failure{
        Fault::LoaderMissing, "WebView2Loader.dll does not offer the functions the shell needs"});
  }

  wchar_t* version = nullptr;
  const HRESULT found = get_version(nullptr, &version);
  if (FAILED(found) || version == nullptr) {
    CoTaskMemFree(version);
    return std::unexpected(Failure{Fault::RuntimeMissing,
                                   FAILED(found)
                                       ? describe_hresult("no WebView2 Runtime is installed", found)
                                       : std::string("no WebView2 Runtime is installed")});
  }
  loader.runtime_version_ = to_utf8(version);
  CoTaskMemFree(version);
  return loader;
}

HRESULT WebView2Loader::create_environment(
    const std::wstring& user_data_folder,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) const {
  return create_environment_(nullptr, user_data_folder.empty() ? nullptr : user_data_folder.c_str(),
                             nullptr, handler);
}

}  // namespace morvex::shell::win32
