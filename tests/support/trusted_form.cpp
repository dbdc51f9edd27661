/*
 * Reads one certificate from a PEM file, attaches trusted uses, rejected uses and an alias to it
 * in memory, and returns the result as PEM text. Each use name is resolved to an OpenSSL object
 * that lives only for the one call that adds it. A failure at any step throws std::runtime_error,
 * so a returned string holds the complete output.
 */
#include "tests/support/trusted_form.h"

#include <openssl/objects.h>
#include <openssl/pem.h>

#include <stdexcept>

#include "tools/pki/certificate_authority.h"
#include "tools/pki/openssl_handles.h"

namespace morvex::test {
namespace {

using Asn1ObjectPtr = base::Owned<ASN1_OBJECT, ASN1_OBJECT_free>;

// An unknown name makes OBJ_txt2obj return null, which becomes an exception that names the use.
Asn1ObjectPtr use_object(const std::string& name) {
  Asn1ObjectPtr object(OBJ_txt2obj(name.c_str(), 0));
  if (!object) throw std::runtime_error("unknown use " + name);
  return object;
}

}  // namespace

std::string trusted_form_pem(const std::filesystem::path& certificate_file,
                             const TrustSettings& settings) {
  pki::BioPtr in(BIO_new_file(certificate_file.c_str(), "r"));
  pki::X509Ptr certificate(in ? PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr) : nullptr);
  if (!certificate) throw std::runtime_error(pki::openssl_failure("reading the certificate"));
  for (const std::string& use : settings.trusted) {
    // The add1 call stores its own duplicate, so the temporary object may be freed when this
    // condition ends.
    if (!X509_add1_trust_object(certificate.get(), use_object(use).get())) {
      throw std::runtime_error(pki::openssl_failure("adding a trusted use"));
    }
  }
  for (const std::string& use : settings.rejected) {
    if (!X509_add1_reject_object(certificate.get(), use_object(use).get())) {
      throw std::runtime_error(pki::openssl_failure("adding a rejected use"));
    }
  }
  if (!settings.alias.empty() &&
      !X509_alias_set1(certificate.get(),
                       reinterpret_cast<const unsigned char*>(settings.alias.data()),
                       static_cast<int>(settings.alias.size()))) {
    throw std::runtime_error(pki::openssl_failure("setting the alias"));
  }
  pki::BioPtr out(BIO_new(BIO_s_mem()));
  if (!out || !PEM_write_bio_X509_AUX(out.get(), certificate.get())) {
    throw std::runtime_error(pki::openssl_failure("writing the trusted form"));
  }
  char* data = nullptr;
  const long size = BIO_get_mem_data(out.get(), &data);
  // The data pointer refers to memory that the BIO owns and that has no terminating NUL, so the
  // bytes are copied by size before out is destroyed.
  return std::string(data, static_cast<std::size_t>(size));
}

}  // namespace morvex::test
