// Owning handles for the OpenSSL EVP objects the core library uses (Linux).
#pragma once

#include <openssl/evp.h>

#include <memory>

namespace morvex {

struct EvpMdCtxFree {
  void operator()(EVP_MD_CTX* context) const noexcept { EVP_MD_CTX_free(context); }
};
using EvpMdCtxPtr = std::unique_ptr<EVP_MD_CTX, EvpMdCtxFree>;

}  // namespace morvex
