# Delay-loading for the mingw-w64 cross build. Windows resolves a normal import of a DLL that is not
# a KnownDLL by searching the exe's own folder first, before any of the program's code runs; an
# installer runs from Downloads, where anyone can leave a DLL. So each such system DLL the build
# links is linked delay-loaded: Windows loads it at its first call, after the program has limited
# the DLL search to System32 (src/host/dll_search_win32.cpp).
#
# binutils 2.40 does not fill in the load configuration directory from _load_config_used, so the
# image-wide alternative, DependentLoadFlags, is out of reach of this toolchain.
#
# For each DLL below, a target of the library's own name (bcrypt, crypt32, ...) stands for its
# delay-load import library, made here from mingw-w64's import library with dlltool. Every
# target_link_libraries item and imported target that names the library links that instead.

set(MORVEX_DELAY_LOADED_DLLS bcrypt crypt32 dwmapi iphlpapi secur32 winhttp)

find_program(MORVEX_DLLTOOL NAMES x86_64-w64-mingw32-dlltool REQUIRED)
find_program(MORVEX_NM NAMES x86_64-w64-mingw32-nm REQUIRED)

set(_delay_dir "${PROJECT_BINARY_DIR}/delay-load")
file(MAKE_DIRECTORY "${_delay_dir}")
foreach(dll IN LISTS MORVEX_DELAY_LOADED_DLLS)
  # A set variable would be taken as found: each library is looked for afresh.
  unset(_import_lib)
  find_library(_import_lib NAMES "lib${dll}.a" REQUIRED NO_CACHE)
  set(_delay_lib "${_delay_dir}/lib${dll}_delay.a")
  # The import library's functions, by the names of their import slots (__imp_<name>).
  execute_process(COMMAND "${MORVEX_NM}" --defined-only "${_import_lib}"
                  OUTPUT_VARIABLE _symbols RESULT_VARIABLE _result)
  if(NOT _result EQUAL 0)
    message(FATAL_ERROR "cannot list the symbols of ${_import_lib}")
  endif()
  string(REGEX MATCHALL "__imp_[A-Za-z0-9_@?$]+" _slots "${_symbols}")
  list(REMOVE_DUPLICATES _slots)
  list(TRANSFORM _slots REPLACE "^__imp_" "")
  list(JOIN _slots "\n" _exports)
  file(WRITE "${_delay_dir}/${dll}.def" "LIBRARY ${dll}.dll\nEXPORTS\n${_exports}\n")
  execute_process(COMMAND "${MORVEX_DLLTOOL}" --input-def "${_delay_dir}/${dll}.def"
                          --dllname "${dll}.dll" --output-delaylib "${_delay_lib}"
                  RESULT_VARIABLE _result)
  if(NOT _result EQUAL 0)
    message(FATAL_ERROR "dlltool could not make the delay-load library of ${dll}.dll")
  endif()
  add_library(${dll} STATIC IMPORTED GLOBAL)
  set_target_properties(${dll} PROPERTIES IMPORTED_LOCATION "${_delay_lib}")
endforeach()
