#include "tools/dev-server/pem_file.h"

#include <fcntl.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "base/io_error.h"
#include "base/unique_fd.h"

namespace morvex::dev_server {
namespace {

pki::BioPtr open_for_reading(const std::filesystem::path& path) {
  return pki::BioPtr(BIO_new_file(path.c_str(), "r"));
}

// The pointer refers to memory the BIO owns, so the text is copied before the caller's BIO is
// freed.
std::string drain(BIO* bio) {
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<std::size_t>(size));
}

}  // namespace

pki::X509Ptr read_certificate(const std::filesystem::path& path) {
  pki::BioPtr bio = open_for_reading(path);
  if (!bio) return nullptr;
  return pki::X509Ptr(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
}

pki::EvpPkeyPtr read_private_key(const std::filesystem::path& path) {
  pki::BioPtr bio = open_for_reading(path);
  if (!bio) return nullptr;
  return pki::EvpPkeyPtr(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
}

std::string certificate_pem(X509* certificate) {
  pki::BioPtr bio(BIO_new(BIO_s_mem()));
  PEM_write_bio_X509(bio.get(), certificate);
  return drain(bio.get());
}

std::string private_key_pem(EVP_PKEY* key) {
  pki::BioPtr bio(BIO_new(BIO_s_mem()));
  // No cipher and no passphrase: the key is written unencrypted, and the file's mode has to
  // protect it.
  PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
  return drain(bio.get());
}

std::expected<void, std::string> write_file_atomically(const std::filesystem::path& path,
                                                       std::string_view contents, unsigned mode) {
  const std::filesystem::path temporary = path.string() + ".new";
  // The error text is built before the unlink, which could overwrite errno.
  const auto fail = [&](std::string_view what) {
    std::string text =
        std::string(what) + " " + temporary.string() + ": " + base::last_io_error_text();
    ::unlink(temporary.c_str());
    return std::unexpected(std::move(text));
  };
  ::unlink(temporary.c_str());
  // The mode counts only when open creates the file. Removing a leftover first and insisting on
  // O_EXCL keeps an old file's permissions from carrying over.
  base::UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
  if (!fd) return fail("cannot create");
  // write may take only part of the data, so each round continues where the last one ended.
  for (std::size_t written = 0; written < contents.size();) {
    const ssize_t count = ::write(fd.get(), contents.data() + written, contents.size() - written);
    if (count < 0) return fail("cannot write");
    written += static_cast<std::size_t>(count);
  }
  // Flushed before the rename, so that a crash cannot leave the final name on incomplete contents.
  if (::fsync(fd.get()) != 0) return fail("cannot flush");
  fd.reset();
  if (::rename(temporary.c_str(), path.c_str()) != 0) return fail("cannot rename");
  return {};
}

}  // namespace morvex::dev_server
