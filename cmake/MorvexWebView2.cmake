# The WebView2 SDK for the mingw-w64 cross build, as the MSVC build gets it from vcpkg: fetched at
# configure time by scripts/fetch-webview2-sdk (NuGet, through the dotnet client) into the build
# folder; nothing of it is committed.
#
# morvex_webview2   INTERFACE target with the SDK's headers (WebView2.h); the shell's loader is its
#                   own, so nothing of the SDK is linked or shipped

set(MORVEX_WEBVIEW2_SDK_DIR "${PROJECT_BINARY_DIR}/webview2-sdk" CACHE PATH
    "Where scripts/fetch-webview2-sdk puts the WebView2 SDK")

execute_process(
  COMMAND "${PROJECT_SOURCE_DIR}/scripts/fetch-webview2-sdk" "${MORVEX_WEBVIEW2_SDK_DIR}"
  OUTPUT_VARIABLE _morvex_webview2_out
  OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE _morvex_webview2_result)
if(NOT _morvex_webview2_result EQUAL 0)
  message(FATAL_ERROR "scripts/fetch-webview2-sdk could not fetch the WebView2 SDK")
endif()
# The script prints the package's folder on its last line.
string(REGEX REPLACE ".*\n" "" _morvex_webview2_package "${_morvex_webview2_out}")

# The SDK header includes "EventToken.h"; mingw-w64 ships it in lower case, which a case-sensitive
# file system does not find.
set(_morvex_webview2_compat "${PROJECT_BINARY_DIR}/webview2-compat")
file(CONFIGURE OUTPUT "${_morvex_webview2_compat}/EventToken.h" CONTENT "#include <eventtoken.h>\n")

add_library(morvex_webview2 INTERFACE)
# SYSTEM: the generated header's MSVC pragmas are not ours to warn about.
target_include_directories(morvex_webview2 SYSTEM INTERFACE
  "${_morvex_webview2_package}/build/native/include" "${_morvex_webview2_compat}")
