/*
 * Checks the signing side of the minisign code from the bottom up: the BLAKE2b hash, the choice of
 * scrypt parameters, secret-key files and finally signatures. The key tests read the development
 * key pair from disk and pass it through parse and unlock before they sign or derive the public
 * file. What was signed then goes back through the parser and verifier, so both directions must
 * agree on the format. Refusals are compared by their exact text.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "base/base64.h"
#include "core/crypto/blake2b.h"
#include "core/manifest/minisign.h"
#include "core/manifest/minisign_secret_key.h"
#include "core/manifest/minisign_sign.h"

namespace morvex::core {
namespace {

// Binary mode keeps line ends as stored, so the derived public-key file can be compared byte for
// byte.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

const std::string kDevKeyDir = std::string(MORVEX_SOURCE_DIR) + "/keys/dev/";

// Writes the high half of a byte first, with leading zeros kept: 0x0e gives "0e".
std::string hex(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  for (auto byte : bytes) {
    constexpr std::string_view digits = "0123456789abcdef";
    text += digits[byte >> 4];
    text += digits[byte & 0xf];
  }
  return text;
}

// Values wrap after 255, so byte 256 is 0 again and an input of 300 bytes ends in 43.
std::vector<std::uint8_t> counting_bytes(std::size_t length) {
  std::vector<std::uint8_t> bytes(length);
  for (std::size_t i = 0; i < length; ++i)
    bytes[i] = static_cast<std::uint8_t>(i);
  return bytes;
}

TEST(Blake2b, MatchesKnownDigestsAroundTheBlockSize) {
  const std::vector<std::uint8_t> abc = {'a', 'b', 'c'};
  // The digest length is an input of BLAKE2b itself, so a 32-byte digest is not the first half of
  // the 64-byte one and needs its own known values.
  EXPECT_EQ(hex(blake2b(abc, 32)),
            "bddd813c634239723171ef3fee98579b94964e3bb1cb3e427262c8c068d52319");
  // BLAKE2b works on 128-byte blocks and treats the last one specially. 128 bytes must stay a
  // single final block, 129 spill one byte into a second, and 300 make two full blocks and 44
  // bytes.
  const std::vector<std::pair<std::size_t, std::string>> cases = {
      {0, "0e5751c026e543b2e8ab2eb06099daa1d1e5df47778f7787faab45cdf12fe3a8"},
      {128, "c3582f71ebb2be66fa5dd750f80baae97554f3b015663c8be377cfcb2488c1d1"},
      {129, "f7f3c46ba2564ff4c4c162da1f5b605f9f1c4aa6a20652a9f9a337c1a2f5b9c9"},
      {300, "3a486e3fe3ee414853000269ac020030aeef748cb05cd62ba85939ec298ef25c"},
  };
  for (const auto& [length, digest] : cases) {
    EXPECT_EQ(hex(blake2b(counting_bytes(length), 32)), digest) << length;
  }
  // Any-length and fixed 64-byte forms agree.
  for (const std::size_t length : {0uz, 1uz, 127uz, 128uz, 129uz, 256uz, 1000uz}) {
    const auto data = counting_bytes(length);
    const auto expected =
        blake2b512(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    EXPECT_EQ(blake2b(data, 64), std::vector<std::uint8_t>(expected.begin(), expected.end()))
        << length;
  }
}

// The expected values satisfy operations = 4 * N * r * p with r = 8: 4 * 1048576 * 8 * 1 =
// 33554432. Where memory sets N, it is memory / (128 * r), as in 1073741824 / 1024 = 1048576,
// which is 1 << 20.
TEST(ScryptParams, FollowTheLimitsStoredInKeyFiles) {
  // minisign's own limits (those of every key it makes), and the interactive ones.
  EXPECT_EQ(scrypt_params(33554432, 1073741824), (ScryptParams{1u << 20, 8, 1}));
  // Here 16777216 / 1024 = 16384, which is 1 << 14, and 4 * 16384 * 8 = 524288 uses up the
  // operations with p = 1.
  EXPECT_EQ(scrypt_params(524288, 16777216), (ScryptParams{1u << 14, 8, 1}));
  // Few operations for the memory: N comes from the operations limit.
  EXPECT_EQ(scrypt_params(32768, 1073741824), (ScryptParams{1024, 8, 1}));
  // Below the floor of 32768 operations, with no memory: N = 2 and the rest goes to p.
  EXPECT_EQ(scrypt_params(0, 0), (ScryptParams{2, 8, 512}));
}

TEST(MinisignSecretKeyFile, DevKeyUnlocksAndDerivesItsPublicKeyFile) {
  const auto file = MinisignSecretKeyFile::parse(read_file(kDevKeyDir + "release.key"));
  ASSERT_TRUE(file) << file.error();
  EXPECT_FALSE(file->encrypted());
  // The key is stored unencrypted, so the empty password unlocks it.
  const auto key = file->unlock("");
  ASSERT_TRUE(key) << key.error();
  const auto public_file = minisign_public_key_file(*key);
  ASSERT_TRUE(public_file) << public_file.error();
  // Compares the whole file, so the comment line with the key id must match as well as the key
  // line.
  EXPECT_EQ(*public_file, read_file(kDevKeyDir + "release.pub"));
}

TEST(MinisignSecretKeyFile, RefusesDamagedAndForeignFiles) {
  const std::string text = read_file(kDevKeyDir + "release.key");
  // The key is on the second line, after the untrusted comment.
  const std::size_t line_start = text.find('\n') + 1;
  const std::string key_line = text.substr(line_start, text.find('\n', line_start) - line_start);
  const std::string bytes = *base::decode_base64(key_line);
  const auto with_bytes = [&](std::string changed) {
    return "untrusted comment: test\n" + base::encode_base64(changed) + "\n";
  };
  // Overwrites bytes in place so that the length stays right and the case gets past the length
  // check to the tag it changes.
  const auto replaced = [&](std::size_t offset, std::string_view with) {
    return with_bytes(bytes.substr(0, offset) + std::string(with) +
                      bytes.substr(offset + with.size()));
  };
  const std::string not_a_key = "The file is not a minisign secret key.";
  // Dropping four base64 characters removes three bytes but leaves valid base64, so that case
  // tests the length. The three tags sit at offsets 0, 2 and 4, and each has its own error text.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", not_a_key},
      {"untrusted comment: only a comment", not_a_key},
      {"no comment\n" + key_line + "\n", not_a_key},
      {"untrusted comment: x\n" + key_line.substr(4) + "\n", not_a_key},
      {"untrusted comment: x\n!" + key_line.substr(1) + "\n", not_a_key},
      {with_bytes(bytes + "x"), not_a_key},
      {replaced(0, "ED"), "The secret key is for a signature algorithm other than Ed25519."},
      {replaced(2, "Ar"), "The secret key is protected by an unknown key derivation."},
      {replaced(4, "SH"), "The secret key has an unknown checksum algorithm."},
  };
  for (const auto& [file_text, error] : cases) {
    const auto file = MinisignSecretKeyFile::parse(file_text);
    ASSERT_FALSE(file) << file_text;
    EXPECT_EQ(file.error(), error) << file_text;
  }

  // minisign leaves the checksum of an unencrypted key zero; one that carries a checksum must
  // match.
  constexpr std::size_t kSealed = 54;
  // The sealed part starts after three two-byte tags, a 32-byte salt and two 8-byte limits: 6 + 32
  // + 16 = 54.
  std::string checked = bytes;
  // The checksum covers the algorithm tag, the 8-byte key id and the 64-byte secret, but not the
  // key derivation fields between them.
  const std::string covered = "Ed" + bytes.substr(kSealed, 8 + 64);
  const auto checksum =
      blake2b(std::span(reinterpret_cast<const std::uint8_t*>(covered.data()), covered.size()), 32);
  // The checksum follows the secret, at 54 + 8 + 64 = 126, and its 32 bytes end the key.
  checked.replace(kSealed + 8 + 64, 32, std::string(checksum.begin(), checksum.end()));
  const auto intact = MinisignSecretKeyFile::parse(with_bytes(checked));
  ASSERT_TRUE(intact) << intact.error();
  EXPECT_TRUE(intact->unlock(""));

  // Offset 20 lies past the 8-byte key id, so this flips one bit of the secret.
  checked[kSealed + 20] = static_cast<char>(checked[kSealed + 20] ^ 1);
  const auto damaged = MinisignSecretKeyFile::parse(with_bytes(checked));
  // Parsing still succeeds, because the checksum is compared in unlock(), where an encrypted key
  // would first be readable.
  ASSERT_TRUE(damaged) << damaged.error();
  const auto key = damaged->unlock("");
  ASSERT_FALSE(key);
  EXPECT_EQ(key.error(), "The secret key is damaged: its checksum does not match.");
}

TEST(MinisignSign, PrehashedSignatureVerifiesOnlyOverTheSignedBytesAndComment) {
  const auto key = MinisignSecretKeyFile::parse(read_file(kDevKeyDir + "release.key"))->unlock("");
  ASSERT_TRUE(key);
  const auto public_key = parse_minisign_public_key(read_file(kDevKeyDir + "release.pub"));
  ASSERT_TRUE(public_key) << public_key.error();

  const std::string message = R"({"division":"robotics"})";
  const auto text = sign_minisign_prehashed(*key, message, "timestamp:1\tfile:x\thashed");
  ASSERT_TRUE(text) << text.error();
  EXPECT_TRUE(text->starts_with("untrusted comment: signature from morvex-release secret key\n"));
  const auto signature = parse_minisign_signature(*text);
  ASSERT_TRUE(signature) << signature.error();
  EXPECT_TRUE(signature->prehashed);
  EXPECT_EQ(signature->trusted_comment, "timestamp:1\tfile:x\thashed");
  EXPECT_TRUE(verify_minisign(*public_key, *signature, message));
  EXPECT_FALSE(verify_minisign(*public_key, *signature, message + " "));
  // The message and its signature stay intact here; the refusal comes from the global signature,
  // which also covers the trusted comment.
  auto altered = *signature;
  altered.trusted_comment += "!";
  EXPECT_FALSE(verify_minisign(*public_key, altered, message));

  // The signature file is made of lines, so a break inside the comment would shift the lines after
  // it.
  for (const std::string_view comment : {"two\nlines", "carriage\rreturn"}) {
    const auto refused = sign_minisign_prehashed(*key, message, comment);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "A signature comment must be a single line.");
  }
}

TEST(MinisignSign, RefusesAKeyWhosePublicHalfDoesNotMatch) {
  auto key = MinisignSecretKeyFile::parse(read_file(kDevKeyDir + "release.key"))->unlock("");
  ASSERT_TRUE(key);
  // The secret is a 32-byte seed followed by the 32-byte public key, so byte 40 is in the public
  // half while the seed stays good. Both functions must notice this before they give out a result.
  key->secret[40] ^= 1;
  const std::string damaged = "The secret key is damaged: its public half does not match.";
  EXPECT_EQ(sign_minisign_prehashed(*key, "x", "c").error(), damaged);
  EXPECT_EQ(minisign_public_key_file(*key).error(), damaged);
}

}  // namespace
}  // namespace morvex::core
