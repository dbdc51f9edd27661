/*
 * Reads a minisign secret key file and opens it with a password. Parsing checks the comment line,
 * decodes the base64 line below it and splits that by fixed offsets, leaving key id, secret and
 * checksum sealed together. Unlocking works on a copy of the sealed bytes: it XORs them with a
 * stream derived by scrypt and accepts the key if the checksum fits, so one parsed file can be
 * tried with several passwords.
 */
#include "package/manifest/minisign_secret_key.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "package/crypto/blake2b.h"
#include "package/manifest/base64.h"

namespace morvex {
namespace {

constexpr std::string_view kCommentPrefix = "untrusted comment:";
constexpr std::string_view kNotASecretKey = "The file is not a minisign secret key.";
constexpr std::string_view kWrongPassword = "Wrong password for the secret key.";

constexpr std::string_view kSignatureAlgorithm = "Ed";
constexpr std::string_view kScryptKdf = "Sc";
// The explicit length keeps both zero bytes; built from the pointer alone, the view would be
// empty.
constexpr std::string_view kNoKdf{"\0\0", 2};
constexpr std::string_view kBlake2bChecksum = "B2";

// Layout of the decoded key line.
constexpr std::size_t kAlgorithmBytes = 2;
constexpr std::size_t kSaltBytes = 32;
// Three algorithm tags, the salt and two 8-byte limits come first: 6 + 32 + 8 + 8 = 54.
constexpr std::size_t kSealedOffset = 3 * kAlgorithmBytes + kSaltBytes + 8 + 8;
constexpr std::size_t kKeyIdBytes = 8;
constexpr std::size_t kSecretBytes = 64;
constexpr std::size_t kChecksumBytes = 32;
// 54 + 8 + 64 + 32 = 158 bytes, of which the last 104 are the sealed part.
constexpr std::size_t kKeyLineBytes = kSealedOffset + kKeyIdBytes + kSecretBytes + kChecksumBytes;
constexpr std::uint64_t kScryptMemorySlack = 1 << 20;

std::uint64_t load_le64(std::string_view bytes) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    // Least significant byte first: 00 01 followed by zeros gives 256. The cast keeps a byte of
    // 0x80 or more from turning negative.
    value |= std::uint64_t{static_cast<unsigned char>(bytes[i])} << (8 * i);
  }
  return value;
}

std::string_view strip_line_end(std::string_view line) {
  // Splitting at '\n' leaves the '\r' of a CRLF file on the key line.
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
    line.remove_suffix(1);
  }
  return line;
}

std::string openssl_failure(std::string_view what) {
  std::array<char, 256> text{};
  ERR_error_string_n(ERR_get_error(), text.data(), text.size());
  return std::string(what) + ": " + text.data();
}

template <std::size_t N>
void wipe(std::array<std::uint8_t, N>& bytes) {
  // A plain fill of memory about to die may be optimised away; OPENSSL_cleanse is not.
  OPENSSL_cleanse(bytes.data(), bytes.size());
}

// Wipes a buffer of key material on every way out of a scope.
class WipedOnExit {
 public:
  explicit WipedOnExit(std::string& bytes) : bytes_(bytes) {}
  WipedOnExit(const WipedOnExit&) = delete;
  WipedOnExit& operator=(const WipedOnExit&) = delete;
  ~WipedOnExit() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }

 private:
  // Refers to the caller's string, so the guard must be declared after it, and the string must not
  // reallocate meanwhile.
  std::string& bytes_;
};

}  // namespace

MinisignSecretKey::~MinisignSecretKey() {
  wipe(secret);
}

MinisignSecretKeyFile::~MinisignSecretKeyFile() {
  // Without a password these bytes are the secret itself.
  wipe(sealed_);
}

// Turns the two stored limits into scrypt's N, r and p. The result must equal what sealed the key,
// or the stream differs and the right password is refused.
ScryptParams scrypt_params(std::uint64_t opslimit, std::uint64_t memlimit) {
  constexpr std::uint64_t kMinimumOps = 32768;
  constexpr std::uint64_t kMaximumRp = 0x3fffffff;
  opslimit = std::max(opslimit, kMinimumOps);
  ScryptParams params;
  params.r = 8;
  // Gives the exponent of the largest power of two not above max_n, and at least 1: 1000 gives 9
  // (512), 1024 gives 10. The bound of 63 keeps the shift in range.
  const auto smallest_n_log2_above = [](std::uint64_t max_n) {
    std::uint32_t n_log2 = 1;
    while (n_log2 < 63 && (std::uint64_t{1} << n_log2) <= max_n / 2)
      ++n_log2;
    return n_log2;
  };
  // The operation limit is the tighter one here: 32768 operations with 16 MiB give N = 32768 / 32
  // = 1024 and p = 1.
  if (opslimit < memlimit / 32) {
    params.p = 1;
    params.n = std::uint64_t{1} << smallest_n_log2_above(opslimit / (params.r * 4));
  } else {
    // Memory sets N, and spare operations raise p. With 33554432 operations and 1 GiB, N =
    // 1048576, max_rp = 8 and p = 1. opslimit is at least 32 * N in this branch, so p never drops
    // to 0.
    params.n = std::uint64_t{1} << smallest_n_log2_above(memlimit / (params.r * 128));
    const std::uint64_t max_rp = std::min((opslimit / 4) / params.n, kMaximumRp);
    params.p = static_cast<std::uint32_t>(max_rp) / params.r;
  }
  return params;
}

std::expected<MinisignSecretKeyFile, std::string> MinisignSecretKeyFile::parse(
    std::string_view text) {
  const std::size_t first_end = text.find('\n');
  if (first_end == std::string_view::npos || !text.starts_with(kCommentPrefix)) {
    return std::unexpected(std::string(kNotASecretKey));
  }
  std::string_view rest = text.substr(first_end + 1);
  // A key line without a final newline works too: find gives npos and substr takes the rest. Later
  // lines are ignored.
  const std::string_view key_line = strip_line_end(rest.substr(0, rest.find('\n')));
  auto decoded = decode_base64(key_line);
  if (!decoded) return std::unexpected(std::string(kNotASecretKey));
  // The decoded line holds the secret key itself when no password seals it.
  const WipedOnExit wiped(*decoded);
  // The exact length keeps every substr and copy below in range.
  if (decoded->size() != kKeyLineBytes) return std::unexpected(std::string(kNotASecretKey));
  const std::string_view bytes = *decoded;
  const std::string_view signature_algorithm = bytes.substr(0, kAlgorithmBytes);
  const std::string_view kdf = bytes.substr(kAlgorithmBytes, kAlgorithmBytes);
  const std::string_view checksum_algorithm = bytes.substr(2 * kAlgorithmBytes, kAlgorithmBytes);
  if (signature_algorithm != kSignatureAlgorithm) {
    return std::unexpected("The secret key is for a signature algorithm other than Ed25519.");
  }
  if (kdf != kScryptKdf && kdf != kNoKdf) {
    return std::unexpected("The secret key is protected by an unknown key derivation.");
  }
  if (checksum_algorithm != kBlake2bChecksum) {
    return std::unexpected("The secret key has an unknown checksum algorithm.");
  }

  MinisignSecretKeyFile file;
  file.encrypted_ = kdf == kScryptKdf;
  // The salt starts at 6, the operation limit at 38, the memory limit at 46 and the sealed part at
  // 54.
  std::size_t offset = 3 * kAlgorithmBytes;
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), kSaltBytes, file.salt_.begin());
  offset += kSaltBytes;
  file.opslimit_ = load_le64(bytes.substr(offset, 8));
  file.memlimit_ = load_le64(bytes.substr(offset + 8, 8));
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(kSealedOffset), file.sealed_.size(),
              file.sealed_.begin());
  return file;
}

std::expected<MinisignSecretKey, std::string> MinisignSecretKeyFile::unlock(
    std::string_view password) const {
  std::array<std::uint8_t, std::tuple_size_v<decltype(sealed_)>> opened = sealed_;
  if (encrypted_) {
    const ScryptParams params = scrypt_params(opslimit_, memlimit_);
    // Room for scrypt's working memory, 128 * r * (N + p + 2) bytes, and a little more.
    const std::uint64_t max_memory =
        128 * std::uint64_t{params.r} * (params.n + params.p + 2) + kScryptMemorySlack;
    std::array<std::uint8_t, std::tuple_size_v<decltype(sealed_)>> stream{};
    // OpenSSL refuses parameters that need more than max_memory. N = 1048576 with r = 8 needs
    // about 1 GiB, far above its default ceiling.
    if (EVP_PBE_scrypt(password.data(), password.size(), salt_.data(), salt_.size(), params.n,
                       params.r, params.p, max_memory, stream.data(), stream.size()) != 1) {
      wipe(opened);
      return std::unexpected(openssl_failure("Cannot derive the key from the password"));
    }
    // A wrong password raises no error here; it yields garbage that the checksum below exposes.
    for (std::size_t i = 0; i < opened.size(); ++i)
      opened[i] ^= stream[i];
    wipe(stream);
  }

  MinisignSecretKey key;
  std::copy_n(opened.begin(), kKeyIdBytes, key.key_id.begin());
  std::copy_n(opened.begin() + kKeyIdBytes, kSecretBytes, key.secret.begin());
  const auto* checksum = opened.data() + kKeyIdBytes + kSecretBytes;

  std::vector<std::uint8_t> covered;
  // One allocation, so no copy of the key is left behind in a freed buffer.
  covered.reserve(kSignatureAlgorithm.size() + kKeyIdBytes + kSecretBytes);
  // The checksum covers tag, key id and secret, 2 + 8 + 64 = 74 bytes. The tag lies outside the
  // sealed part, so it is put back in front.
  covered.insert(covered.end(), kSignatureAlgorithm.begin(), kSignatureAlgorithm.end());
  covered.insert(covered.end(), opened.begin(), opened.begin() + kKeyIdBytes + kSecretBytes);
  const std::vector<std::uint8_t> expected = blake2b(covered, kChecksumBytes);
  OPENSSL_cleanse(covered.data(), covered.size());
  // minisign leaves the checksum of an unencrypted key zero; the signing code still checks that the
  // seed and the public half belong together.
  const bool unchecked = !encrypted_ && std::all_of(checksum, checksum + kChecksumBytes,
                                                    [](std::uint8_t byte) { return byte == 0; });
  const bool intact = unchecked || CRYPTO_memcmp(expected.data(), checksum, kChecksumBytes) == 0;
  // Has to follow the comparison, because checksum points into opened.
  wipe(opened);
  if (!intact) {
    return std::unexpected(encrypted_ ? std::string(kWrongPassword)
                                      : "The secret key is damaged: its checksum does not match.");
  }
  return key;
}

}  // namespace morvex
