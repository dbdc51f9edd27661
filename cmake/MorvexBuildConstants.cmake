# Build constants: nothing of this is read at run time. Release builds pass the maker's own values.
file(READ "${CMAKE_CURRENT_SOURCE_DIR}/keys/dev/release.pub.b64" _morvex_dev_public_key)
string(STRIP "${_morvex_dev_public_key}" _morvex_dev_public_key)
# The committed development key: the maker's tool warns when it signs with it.
set(MORVEX_DEVELOPMENT_PUBLIC_KEY "${_morvex_dev_public_key}")
set(MORVEX_RELEASE_PUBLIC_KEY "${_morvex_dev_public_key}" CACHE STRING
    "The release public key: the minisign public-key file as 152 characters of standard base64")
set(MORVEX_RELEASE_BASE_URL "https://releases.morvex.example/desktop" CACHE STRING
    "HTTPS origin of the release server followed by /desktop, without a trailing slash")

if(NOT MORVEX_RELEASE_PUBLIC_KEY MATCHES "^[A-Za-z0-9+/]+=*$")
  message(FATAL_ERROR "MORVEX_RELEASE_PUBLIC_KEY must be standard base64 text")
endif()
string(LENGTH "${MORVEX_RELEASE_PUBLIC_KEY}" _morvex_key_length)
if(NOT _morvex_key_length EQUAL 152)
  message(FATAL_ERROR "MORVEX_RELEASE_PUBLIC_KEY must be 152 characters of base64, "
                      "got ${_morvex_key_length}")
endif()
if(NOT MORVEX_RELEASE_BASE_URL MATCHES "^https://[^/]+(/[^?#]*)?/desktop$")
  message(FATAL_ERROR "MORVEX_RELEASE_BASE_URL must be an https address ending in /desktop "
                      "with no trailing slash, got '${MORVEX_RELEASE_BASE_URL}'")
endif()

if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  set(MORVEX_PLATFORM_TARGET "windows-x64")
elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
  set(MORVEX_PLATFORM_TARGET "linux-x64")
else()
  message(FATAL_ERROR "No platform target is defined for ${CMAKE_SYSTEM_NAME}/${CMAKE_SYSTEM_PROCESSOR}")
endif()

configure_file("${CMAKE_CURRENT_SOURCE_DIR}/src/package/manifest/build_constants.h.in"
               "${CMAKE_CURRENT_BINARY_DIR}/generated/morvex/build_constants.h" @ONLY)
