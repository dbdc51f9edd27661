# Cross-compiling the Windows x64 build with Debian's mingw-w64 (POSIX threads flavour, which
# provides std::thread and std::mutex). Third-party libraries come from scripts/windows-deps.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_morvex_host x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_morvex_host}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_morvex_host}-g++-posix)
set(CMAKE_RC_COMPILER ${_morvex_host}-windres)

include("${CMAKE_CURRENT_LIST_DIR}/MorvexUserCache.cmake")
morvex_user_cache(MORVEX_WINDOWS_DEPS windows-deps)
set(MORVEX_WINDOWS_DEPS "${MORVEX_WINDOWS_DEPS}" CACHE PATH
    "Prefix of the cross-built libcurl, libsodium and brotli (scripts/windows-deps)")

set(CMAKE_FIND_ROOT_PATH "/usr/${_morvex_host}" "${MORVEX_WINDOWS_DEPS}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No DLLs of the compiler's beside the exe.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# CTest runs the Windows test programs under Wine.
get_filename_component(_morvex_source_dir "${CMAKE_CURRENT_LIST_DIR}" DIRECTORY)
set(CMAKE_CROSSCOMPILING_EMULATOR "${_morvex_source_dir}/scripts/wine-run")
