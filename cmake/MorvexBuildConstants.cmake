# Build constants: nothing of this is read at run time. Release builds pass the maker's own values;
# only a development build may fall back on the committed development key and the placeholder
# address, whose installer would trust anything signed with a secret key anyone can read.
file(READ "${CMAKE_CURRENT_SOURCE_DIR}/keys/dev/release.pub.b64" _morvex_dev_public_key)
string(STRIP "${_morvex_dev_public_key}" _morvex_dev_public_key)
# The committed development key: the maker's tool warns when it signs with it.
set(MORVEX_DEVELOPMENT_PUBLIC_KEY "${_morvex_dev_public_key}")
set(MORVEX_PLACEHOLDER_BASE_URL "https://releases.morvex.example/desktop")

if(MORVEX_DEVELOPMENT_BUILD)
  set(_morvex_default_key "${MORVEX_DEVELOPMENT_PUBLIC_KEY}")
  set(_morvex_default_url "${MORVEX_PLACEHOLDER_BASE_URL}")
else()
  set(_morvex_default_key "")
  set(_morvex_default_url "")
endif()
set(MORVEX_RELEASE_PUBLIC_KEY "${_morvex_default_key}" CACHE STRING
    "The release public key: the minisign public-key file as 152 characters of standard base64")
set(MORVEX_RELEASE_BASE_URL "${_morvex_default_url}" CACHE STRING
    "HTTPS origin of the release server followed by /desktop, without a trailing slash")

if(NOT MORVEX_DEVELOPMENT_BUILD)
  set(_morvex_missing_trust "")
  if(MORVEX_RELEASE_PUBLIC_KEY STREQUAL "" OR
     MORVEX_RELEASE_PUBLIC_KEY STREQUAL MORVEX_DEVELOPMENT_PUBLIC_KEY)
    string(APPEND _morvex_missing_trust
           "  MORVEX_RELEASE_PUBLIC_KEY: the maker's minisign public-key file in base64 "
           "(base64 -w0 release.pub), not the development key\n")
  endif()
  if(MORVEX_RELEASE_BASE_URL STREQUAL "" OR
     MORVEX_RELEASE_BASE_URL STREQUAL MORVEX_PLACEHOLDER_BASE_URL)
    string(APPEND _morvex_missing_trust
           "  MORVEX_RELEASE_BASE_URL: the release server's https address ending in /desktop\n")
  endif()
  if(_morvex_missing_trust)
    message(FATAL_ERROR
            "A build other than a development build must carry the maker's trust. Give\n"
            "${_morvex_missing_trust}"
            "or configure a development build with -DMORVEX_DEVELOPMENT_BUILD=ON (the development "
            "key and the placeholder address; never to be handed to users).")
  endif()
endif()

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

configure_file("${CMAKE_CURRENT_SOURCE_DIR}/src/core/manifest/build_constants.h.in"
               "${CMAKE_CURRENT_BINARY_DIR}/generated/morvex/build_constants.h" @ONLY)
