// A DLL that is not the WebView2 Runtime's: it loads, but offers nothing the shell's loader needs.
extern "C" __declspec(dllexport) int morvex_plain_dll() {
  return 1;
}
