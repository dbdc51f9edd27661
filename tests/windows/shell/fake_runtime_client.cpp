// A stand-in for the WebView2 Runtime's own DLL as far as the shell's loader reaches it: it exports
// CreateWebViewEnvironmentWithOptionsInternal, appends each call to the file that
// MORVEX_FAKE_RUNTIME_LOG names, and answers the handler later, from the caller's message loop,
// with kFakeRuntimeAnswer: it makes no environment.
#include <windows.h>
// The SDK header wants the declarations of windows.h first.
#include <WebView2.h>

#include <string>

#include "base/wide_text_win32.h"
#include "tests/windows/shell/fake_runtime_client.h"

namespace {

ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* pending = nullptr;

std::wstring own_path() {
  HMODULE self = nullptr;
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&own_path), &self);
  std::wstring path(MAX_PATH, L'\0');
  path.resize(GetModuleFileNameW(self, path.data(), static_cast<DWORD>(path.size())));
  return path;
}

void record(const std::wstring& line) {
  wchar_t log[MAX_PATH];
  const DWORD length = GetEnvironmentVariableW(L"MORVEX_FAKE_RUNTIME_LOG", log, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return;
  const std::string text = morvex::base::to_utf8(line);
  const HANDLE file = CreateFileW(log, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
}

// A thread timer without a window: the caller's message loop dispatches it to this function.
void CALLBACK answer(HWND, UINT, UINT_PTR timer, DWORD) {
  KillTimer(nullptr, timer);
  ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler = pending;
  pending = nullptr;
  if (handler == nullptr) return;
  handler->Invoke(kFakeRuntimeAnswer, nullptr);
  handler->Release();
}

}  // namespace

extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE
    CreateWebViewEnvironmentWithOptionsInternal(
        bool check_running_instance, int runtime_type, PCWSTR user_data_folder,
        IUnknown* environment_options,
        ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  record(L"called check_running_instance=" + std::to_wstring(check_running_instance) +
         L" runtime_type=" + std::to_wstring(runtime_type) + L" options=" +
         (environment_options == nullptr ? L"none" : L"some") + L" user_data_folder=" +
         (user_data_folder == nullptr ? L"(none)" : user_data_folder) + L" module=" + own_path() +
         L"\n");
  if (handler == nullptr || pending != nullptr) return E_INVALIDARG;
  handler->AddRef();
  pending = handler;
  SetTimer(nullptr, 0, 0, answer);
  return S_OK;
}
