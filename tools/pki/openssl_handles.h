// Owning pointers for the OpenSSL objects the development server and the test servers create.
#pragma once

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "base/owned.h"

namespace morvex::pki {

using BioPtr = base::Owned<BIO, BIO_free_all>;
using EvpPkeyPtr = base::Owned<EVP_PKEY, EVP_PKEY_free>;
using X509Ptr = base::Owned<X509, X509_free>;
using X509NamePtr = base::Owned<X509_NAME, X509_NAME_free>;
using X509ExtensionPtr = base::Owned<X509_EXTENSION, X509_EXTENSION_free>;
using SslCtxPtr = base::Owned<SSL_CTX, SSL_CTX_free>;
using SslPtr = base::Owned<SSL, SSL_free>;

}  // namespace morvex::pki
