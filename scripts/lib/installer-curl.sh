# The libcurl build options both platforms share. Sourced, not run.
#
# Only what the installer uses is built: HTTPS through HTTP, HTTPS and SOCKS proxies with Basic,
# Digest, NTLM and Negotiate. Every other protocol, cookies, HSTS, alt-svc, DNS over HTTPS, MIME,
# .netrc, date parsing, the progress meter, the option table, HTTP/2 and content decoding are
# left out: the Windows exe's size, and on Linux the libraries they would load at start.
installer_curl_options=(
  -DBUILD_SHARED_LIBS=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF
  -DHTTP_ONLY=ON -DCURL_DISABLE_COOKIES=ON -DCURL_DISABLE_HSTS=ON -DCURL_DISABLE_ALTSVC=ON
  -DCURL_DISABLE_DOH=ON -DCURL_DISABLE_MIME=ON -DCURL_DISABLE_NETRC=ON -DCURL_DISABLE_PARSEDATE=ON
  -DCURL_DISABLE_PROGRESS_METER=ON -DCURL_DISABLE_GETOPTIONS=ON -DENABLE_UNIX_SOCKETS=OFF
  -DCURL_USE_LIBPSL=OFF -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF -DUSE_NGHTTP2=OFF
  -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF
)

# Builds the libcurl archive from the unpacked source in the current folder into PREFIX; the
# arguments after PREFIX are the platform's own options.
build_installer_curl() {
  local prefix="$1"
  shift
  cmake -S curl-*/ -B curl-build "$@" "${installer_curl_options[@]}" >/dev/null
  cmake --build curl-build -j "$(nproc)" --target libcurl >/dev/null
  find curl-build/lib -name 'libcurl*.a' -exec cp {} "${prefix}/lib/libcurl.a" \;
  cp -r curl-*/include/curl "${prefix}/include/"
}
