// A DLL someone left in the Downloads folder beside the installer, under the name of a system DLL:
// if it is ever loaded, it writes its name to the file that MORVEX_PLANTED_MARKER names and ends
// the process with kPlantedDllStatus.
#include <windows.h>

namespace {

constexpr UINT kPlantedDllStatus = 86;

void mark(HMODULE self) {
  wchar_t marker[MAX_PATH];
  const DWORD length = GetEnvironmentVariableW(L"MORVEX_PLANTED_MARKER", marker, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return;
  wchar_t name[MAX_PATH];
  const DWORD name_length = GetModuleFileNameW(self, name, MAX_PATH);
  const HANDLE file = CreateFileW(marker, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, name, name_length * sizeof(wchar_t), &written, nullptr);
  CloseHandle(file);
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    mark(self);
    ExitProcess(kPlantedDllStatus);
  }
  return TRUE;
}
