# libcurl for the Linux build: the static archive scripts/linux-deps builds from Debian's source
# with only what the installer uses, as the CURL::libcurl target find_package would give. A
# missing archive is built here, so that every configure works on a fresh machine.
include(MorvexUserCache)
morvex_user_cache(MORVEX_LINUX_DEPS linux-deps)
set(MORVEX_LINUX_DEPS "${MORVEX_LINUX_DEPS}" CACHE PATH
    "Prefix of the static libcurl (scripts/linux-deps)")

if(NOT EXISTS "${MORVEX_LINUX_DEPS}/.complete")
  execute_process(COMMAND "${PROJECT_SOURCE_DIR}/scripts/linux-deps" RESULT_VARIABLE _built)
  if(NOT _built EQUAL 0 OR NOT EXISTS "${MORVEX_LINUX_DEPS}/.complete")
    message(FATAL_ERROR "no libcurl in ${MORVEX_LINUX_DEPS}: scripts/linux-deps failed")
  endif()
endif()

find_package(Threads REQUIRED)
pkg_check_modules(GSSAPI REQUIRED IMPORTED_TARGET krb5-gssapi)
pkg_check_modules(IDN2 REQUIRED IMPORTED_TARGET libidn2)

add_library(CURL::libcurl STATIC IMPORTED)
set_target_properties(CURL::libcurl PROPERTIES
  IMPORTED_LOCATION "${MORVEX_LINUX_DEPS}/lib/libcurl.a"
  INTERFACE_INCLUDE_DIRECTORIES "${MORVEX_LINUX_DEPS}/include"
  INTERFACE_COMPILE_DEFINITIONS "CURL_STATICLIB"
  INTERFACE_LINK_LIBRARIES "OpenSSL::SSL;OpenSSL::Crypto;PkgConfig::GSSAPI;PkgConfig::IDN2;Threads::Threads")
