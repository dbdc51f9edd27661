# Static libraries on the static CRT, so that morvex-installer.exe needs no DLL beside it other than
# the WebView2 loader: the shell loads WebView2Loader.dll at run time, so that port stays a DLL.
set(VCPKG_TARGET_ARCHITECTURE x64)
set(VCPKG_CRT_LINKAGE static)
set(VCPKG_LIBRARY_LINKAGE static)
if(PORT STREQUAL "webview2")
  set(VCPKG_LIBRARY_LINKAGE dynamic)
endif()
