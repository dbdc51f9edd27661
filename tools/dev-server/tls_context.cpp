/*
 * Builds the server's TLS context from an identity and hooks in the ALPN callback, which OpenSSL
 * runs during each handshake where the client offers protocols.
 */
#include "tools/dev-server/tls_context.h"

#include <openssl/err.h>

#include <array>

namespace morvex::dev_server {
namespace {

// Offers nothing but HTTP/1.1; a client that asks for h2 alone falls back to no ALPN at all.
int select_http11(SSL*, const unsigned char** out, unsigned char* out_length,
                  const unsigned char* offered, unsigned int offered_length, void*) {
  // ALPN wire format: a length byte, 8, then the eight characters of "http/1.1", nine bytes in
  // all.
  static constexpr std::array<unsigned char, 9> kHttp11 = {8,   'h', 't', 't', 'p',
                                                           '/', '1', '.', '1'};
  // Filled in even when nothing matches, so only the return value tells whether it may be used.
  unsigned char* selected = nullptr;
  if (SSL_select_next_proto(&selected, out_length, kHttp11.data(),
                            static_cast<unsigned int>(kHttp11.size()), offered,
                            offered_length) != OPENSSL_NPN_NEGOTIATED) {
    return SSL_TLSEXT_ERR_NOACK;
  }
  *out = selected;
  return SSL_TLSEXT_ERR_OK;
}

}  // namespace

std::expected<pki::SslCtxPtr, std::string> make_tls_context(const ServerIdentity& identity) {
  pki::SslCtxPtr context(SSL_CTX_new(TLS_server_method()));
  // The chain stops at the first failure, so the error read below belongs to that step. The key
  // check needs both certificate and key loaded.
  if (!context || SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION) != 1 ||
      SSL_CTX_use_certificate(context.get(), identity.certificate.get()) != 1 ||
      SSL_CTX_use_PrivateKey(context.get(), identity.key.get()) != 1 ||
      SSL_CTX_check_private_key(context.get()) != 1) {
    std::array<char, 256> text{};
    ERR_error_string_n(ERR_get_error(), text.data(), text.size());
    return std::unexpected(std::string("cannot set up TLS: ") + text.data());
  }
  SSL_CTX_set_alpn_select_cb(context.get(), select_http11, nullptr);
  return context;
}

}  // namespace morvex::dev_server
