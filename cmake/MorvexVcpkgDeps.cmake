# The third-party libraries of a native Windows build (MSVC), from vcpkg through vcpkg.json and the
# windows-msvc preset, as the targets the Linux build gets from find_package and pkg-config.
find_package(OpenSSL 3 REQUIRED COMPONENTS Crypto)
find_package(CURL REQUIRED)
find_package(nlohmann_json 3 REQUIRED)

find_package(unofficial-brotli CONFIG REQUIRED)
add_library(morvex_brotlidec INTERFACE)
target_link_libraries(morvex_brotlidec INTERFACE unofficial::brotli::brotlidec)
add_library(morvex_brotlienc INTERFACE)
target_link_libraries(morvex_brotlienc INTERFACE unofficial::brotli::brotlienc)
