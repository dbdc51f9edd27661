# The third-party libraries of a native Windows build (MSVC), from vcpkg through vcpkg.json and the
# windows-msvc preset, as the targets the Linux build gets from find_package and pkg-config.
find_package(CURL REQUIRED)
find_package(nlohmann_json 3 REQUIRED)

find_package(unofficial-sodium CONFIG REQUIRED)
add_library(morvex_sodium INTERFACE)
target_link_libraries(morvex_sodium INTERFACE unofficial-sodium::sodium)

find_package(unofficial-brotli CONFIG REQUIRED)
add_library(morvex_brotlidec INTERFACE)
target_link_libraries(morvex_brotlidec INTERFACE unofficial::brotli::brotlidec)
add_library(morvex_brotlienc INTERFACE)
target_link_libraries(morvex_brotlienc INTERFACE unofficial::brotli::brotlienc)

# WebView2: the shell compiles against the SDK's headers and has a loader of its own, so it takes
# the header folder and never links the SDK's loader.
find_package(unofficial-webview2 CONFIG REQUIRED)
get_target_property(_morvex_webview2_include unofficial::webview2::webview2 INTERFACE_INCLUDE_DIRECTORIES)
add_library(morvex_webview2 INTERFACE)
# SYSTEM: the SDK header's own warnings are not ours to fix.
target_include_directories(morvex_webview2 SYSTEM INTERFACE "${_morvex_webview2_include}")
