# Static libraries on the static CRT, so that morvex-installer.exe needs no DLL beside it.
set(VCPKG_TARGET_ARCHITECTURE x64)
set(VCPKG_CRT_LINKAGE static)
set(VCPKG_LIBRARY_LINKAGE static)
