# The third-party libraries of the Windows cross build, as the targets the Linux build gets from
# find_package and pkg-config. They are static archives from scripts/windows-deps.
set(_deps "${MORVEX_WINDOWS_DEPS}")
foreach(archive libsodium.a libcurl.a libbrotlidec.a libbrotlicommon.a)
  if(NOT EXISTS "${_deps}/lib/${archive}")
    message(FATAL_ERROR "${_deps}/lib/${archive} is missing: run scripts/windows-deps first")
  endif()
endforeach()

# libsodium's randomness comes from advapi32's RtlGenRandom.
add_library(morvex_sodium STATIC IMPORTED)
set_target_properties(morvex_sodium PROPERTIES
  IMPORTED_LOCATION "${_deps}/lib/libsodium.a"
  INTERFACE_INCLUDE_DIRECTORIES "${_deps}/include"
  INTERFACE_COMPILE_DEFINITIONS "SODIUM_STATIC"
  INTERFACE_LINK_LIBRARIES "advapi32")

add_library(CURL::libcurl STATIC IMPORTED)
set_target_properties(CURL::libcurl PROPERTIES
  IMPORTED_LOCATION "${_deps}/lib/libcurl.a"
  INTERFACE_INCLUDE_DIRECTORIES "${_deps}/include"
  INTERFACE_COMPILE_DEFINITIONS "CURL_STATICLIB"
  INTERFACE_LINK_LIBRARIES "ws2_32;crypt32;secur32;bcrypt;advapi32;iphlpapi")

add_library(morvex_brotli_common STATIC IMPORTED)
set_target_properties(morvex_brotli_common PROPERTIES
  IMPORTED_LOCATION "${_deps}/lib/libbrotlicommon.a")
add_library(morvex_brotlidec INTERFACE)
target_include_directories(morvex_brotlidec INTERFACE "${_deps}/include")
target_link_libraries(morvex_brotlidec INTERFACE "${_deps}/lib/libbrotlidec.a" morvex_brotli_common)

# Header-only: the build machine's copy serves every target. Reached through a folder of its own,
# since putting the build machine's /usr/include on the path would shadow the C library's headers.
find_path(MORVEX_NLOHMANN_JSON_INCLUDE nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH
          REQUIRED)
set(_json_include "${PROJECT_BINARY_DIR}/nlohmann-json-include")
file(MAKE_DIRECTORY "${_json_include}")
file(CREATE_LINK "${MORVEX_NLOHMANN_JSON_INCLUDE}/nlohmann" "${_json_include}/nlohmann" SYMBOLIC)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${_json_include}")
