#include "shell/win32/webview2_loader.h"

#include <optional>
#include <vector>

#include "base/file_system.h"
#include "base/wide_text_win32.h"
#include "shell/win32/system_message.h"

namespace morvex::shell::win32 {
namespace {

constexpr char kCreateEnvironment[] = "CreateWebViewEnvironmentWithOptionsInternal";

// The Evergreen runtime's stable channel, as its updater registers it.
constexpr wchar_t kClientStateKey[] =
    L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr wchar_t kClientsKey[] =
    L"Software\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

// Per-user installs first, as the SDK's loader looks; per-machine ones are kept in the 32-bit
// view (WOW6432Node) by the 32-bit updater, and looked for in the 64-bit view too.
struct RegistryView {
  HKEY root;
  REGSAM view;
  const char* name;
};
const RegistryView kRegistryViews[] = {
    {HKEY_CURRENT_USER, 0, "HKCU"},
    {HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY, "HKLM (32-bit view)"},
    {HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, "HKLM (64-bit view)"},
};

class RegistryKey {
 public:
  explicit RegistryKey(HKEY key) : key_(key) {}
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;
  ~RegistryKey() { RegCloseKey(key_); }

  std::optional<std::wstring> string(const wchar_t* name) const {
    DWORD bytes = 0;
    if (RegGetValueW(key_, nullptr, name, RRF_RT_REG_SZ, nullptr, nullptr, &bytes) !=
        ERROR_SUCCESS) {
      return std::nullopt;
    }
    std::wstring text(bytes / sizeof(wchar_t), L'\0');
    if (RegGetValueW(key_, nullptr, name, RRF_RT_REG_SZ, nullptr, text.data(), &bytes) !=
        ERROR_SUCCESS) {
      return std::nullopt;
    }
    text.resize(bytes / sizeof(wchar_t));
    while (!text.empty() && text.back() == L'\0')
      text.pop_back();
    return text;
  }

 private:
  HKEY key_;
};

std::optional<RegistryKey> open_key(const RegistryView& view, const wchar_t* path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(view.root, path, 0, KEY_QUERY_VALUE | view.view, &key) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return std::optional<RegistryKey>(std::in_place, key);
}

std::vector<RegisteredRuntime> registered_runtimes() {
  std::vector<RegisteredRuntime> found;
  for (const auto& view : kRegistryViews) {
    const std::string where = std::string(view.name) + "\\";
    // What the SDK's loader reads: the version's folder.
    if (const auto key = open_key(view, kClientStateKey)) {
      if (const auto folder = key->string(L"EBWebView")) {
        found.push_back(runtime_in_folder(where + base::to_utf8(kClientStateKey) + " EBWebView",
                                          base::Path(base::to_utf8(*folder))));
      }
    }
    // What the runtime's documentation says to check: its version, beside its location.
    if (const auto key = open_key(view, kClientsKey)) {
      if (const auto version = key->string(L"pv"); version && !version->empty()) {
        found.push_back(runtime_at_location(
            where + base::to_utf8(kClientsKey) + " pv",
            base::Path(base::to_utf8(key->string(L"location").value_or(L""))), *version));
      }
    }
  }
  return found;
}

std::optional<std::wstring> environment_variable(const wchar_t* name) {
  std::wstring value(MAX_PATH, L'\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD length =
        GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::wstring();
    }
    if (length < value.size()) {
      value.resize(length);
      return value;
    }
    value.resize(length);
  }
}

bool file_exists(const base::Path& path) {
  const auto kind = base::file_kind(path);
  return kind && *kind == base::FileKind::regular;
}

// Owns a loaded DLL until it proves to be the runtime's.
class Module {
 public:
  explicit Module(HMODULE module) : module_(module) {}
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;
  ~Module() {
    if (module_ != nullptr) FreeLibrary(module_);
  }
  HMODULE get() const { return module_; }
  // The environment runs on the runtime's code for the rest of the process's life.
  void keep() { module_ = nullptr; }

 private:
  HMODULE module_;
};

// GetProcAddress hands back a generic function pointer; the caller knows the real type.
template <class Function>
Function find_function(HMODULE module, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

template <class Function>
std::expected<Function, std::string> open_client(const base::Path& dll) {
  // By its full path; its own dependencies come from its folder and System32, never from the
  // folder the program was started from.
  Module module(LoadLibraryExW(base::to_wide(dll.text()).c_str(), nullptr,
                               LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32));
  if (module.get() == nullptr) {
    return std::unexpected(describe_last_error("cannot load " + dll.text()));
  }
  const auto create = find_function<Function>(module.get(), kCreateEnvironment);
  if (create == nullptr) {
    return std::unexpected(dll.text() + " does not offer " + kCreateEnvironment);
  }
  module.keep();
  return create;
}

}  // namespace

std::expected<WebView2Loader, WebView2Loader::Failure> WebView2Loader::load() {
  const auto fixed = fixed_version_folder(environment_variable(kFixedVersionVariable));
  if (!fixed) return std::unexpected(fixed.error());
  if (*fixed) return load_fixed_version(**fixed);
  return load_installed();
}

std::expected<WebView2Loader, WebView2Loader::Failure> WebView2Loader::load_fixed_version(
    const base::Path& folder) {
  const auto unusable = [&folder](std::string_view why) {
    return std::unexpected(
        Failure{Fault::FixedVersionUnusable, base::to_utf8(kFixedVersionVariable) + " names " +
                                                 folder.text() + ", " + std::string(why)});
  };
  if (const auto kind = base::file_kind(folder); !kind || *kind != base::FileKind::directory) {
    return unusable("which is not a folder");
  }
  const base::Path dll = client_dll_in(folder);
  if (!file_exists(dll)) return unusable("which holds no " + client_dll_in(base::Path()).text());
  const auto create = open_client<CreateEnvironment>(dll);
  if (!create) return unusable("but " + create.error());
  return WebView2Loader(*create, RuntimeType::FixedVersion);
}

std::expected<WebView2Loader, WebView2Loader::Failure> WebView2Loader::load_installed() {
  const auto registered = registered_runtimes();
  const auto folders = usable_runtimes(registered, file_exists);
  if (!folders) return std::unexpected(folders.error());
  // Newest first; an older install may still work where a newer one is damaged.
  std::string problems;
  for (const auto& folder : *folders) {
    const auto create = open_client<CreateEnvironment>(client_dll_in(folder));
    if (create) return WebView2Loader(*create, RuntimeType::Installed);
    problems += (problems.empty() ? "" : "; ") + create.error();
  }
  return std::unexpected(Failure{Fault::Damaged, problems});
}

HRESULT WebView2Loader::create_environment(
    const std::wstring& user_data_folder,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) const {
  // No options object: the shell sets none, and the runtime takes its defaults without one.
  return create_(true, static_cast<int>(type_),
                 user_data_folder.empty() ? nullptr : user_data_folder.c_str(), nullptr, handler);
}

}  // namespace morvex::shell::win32
