/*
 * Checks SHA-256, BLAKE2b-512 and Ed25519 against known answers written as hex. The SHA-256 tests
 * feed the same message whole and in pieces, and also exercise the finish and restart states of
 * one hasher. The Ed25519 test derives the key, signs and verifies, then changes one bit of each
 * input in turn to see verification refuse it.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "base/hex.h"
#include "core/crypto/blake2b.h"
#include "core/crypto/ed25519.h"
#include "core/crypto/sha256.h"

namespace morvex::core {
namespace {

std::span<const std::byte> bytes_of(std::string_view text) {
  return std::as_bytes(std::span(text.data(), text.size()));
}

// Turns two hex digits into each byte, so the text needs at least 2 * N digits: too short a text
// throws, and digits beyond that are ignored. N can't be deduced and must be given by the caller.
template <std::size_t N>
std::array<std::uint8_t, N> from_hex(std::string_view hex) {
  std::array<std::uint8_t, N> bytes{};
  for (std::size_t i = 0; i < N; ++i)
    bytes[i] = static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(2 * i, 2)), nullptr, 16));
  return bytes;
}

TEST(Sha256, KnownDigestsInAnyChunkingAndAfterARestart) {
  struct Case {
    std::string message;
    std::string digest;
  };
  const std::vector<Case> cases = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    Sha256 whole;
    whole.update(bytes_of(c.message));
    EXPECT_EQ(whole.finish_hex().value(), c.digest) << c.message.size();

    Sha256 chunked;
    // These bytes must leave no trace after restart(), or the digest below would differ from the
    // one of the message alone.
    chunked.update(bytes_of("something to forget"));
    chunked.restart();
    // 4099 is 64 * 64 + 3, so successive pieces start at shifting offsets within SHA-256's 64-byte
    // blocks. The million-byte message takes 243 full pieces and a last one of 3943 bytes. The
    // empty message makes no update at all, so its digest comes straight from the restarted state.
    for (std::size_t at = 0; at < c.message.size(); at += 4099) {
      chunked.update(bytes_of(std::string_view(c.message).substr(at, 4099)));
    }
    EXPECT_EQ(chunked.finish_hex().value(), c.digest) << c.message.size();
  }
}

TEST(Sha256, FinishedDigestIsAnErrorUntilRestarted) {
  Sha256 digest;
  ASSERT_TRUE(digest.finish());
  EXPECT_FALSE(digest.finish_hex());
  digest.restart();
  // With no update after the restart, this is the digest of the empty message, as in the table
  // above.
  EXPECT_EQ(digest.finish_hex().value(),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(Blake2b512, KnownDigest) {
  EXPECT_EQ(base::to_hex(blake2b512("abc")),
            "ba80a53f981c4d0d6a2797b69f12f6e94c212f14685ac4b74b12bb6fdbffa2d1"
            "7d87c5392aab792dc252d5de4533cc9518d38aa8dbf1925ab92386edd4009923");
}

// RFC 8032, section 7.1, test 3.
TEST(Ed25519, SignsAndVerifiesTheRfcVector) {
  const auto seed =
      from_hex<32>("c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7");
  const auto public_key =
      from_hex<32>("fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025");
  const auto expected = from_hex<64>(
      "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac"
      "18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a");
  const std::string message = "\xaf\x82";

  EXPECT_EQ(ed25519_public_key(seed).value(), public_key);
  EXPECT_EQ(ed25519_sign(seed, message).value(), expected);
  EXPECT_TRUE(ed25519_verify(public_key, expected, message));

  auto flipped = expected;
  // Byte 10 lies in the first half of the signature, the encoded point R; the second half, S,
  // stays as it was.
  flipped[10] ^= 0x01;
  EXPECT_FALSE(ed25519_verify(public_key, flipped, message));
  EXPECT_FALSE(ed25519_verify(public_key, expected, "\xaf\x83"));
  auto other_key = public_key;
  other_key[0] ^= 0x01;
  EXPECT_FALSE(ed25519_verify(other_key, expected, message));
}

}  // namespace
}  // namespace morvex::core
