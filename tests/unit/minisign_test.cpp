/*
 * Checks the minisign public key and signature parsers, and the verifier that works on what they
 * return. The parsers run over tables that share one case type, in which an empty error means the
 * input has to parse and any other text has to match exactly. For the verifier, the development
 * key and a signed envelope are parsed afresh before each test, and the refusals start from that
 * good state and alter one thing at a time. The made-up keys and signatures in the tables are runs
 * of letters, enough for parsing but not for verifying.
 */
#include "core/manifest/minisign.h"

#include <gtest/gtest.h>

#include <string>

#include "base/base64.h"
#include "tests/unit/manifest_fixtures.h"

namespace morvex::core {
namespace {

// Both texts are compared in full, so a change of wording in the parsers has to be made here too.
constexpr std::string_view kInvalidEncoding = "Invalid encoding in minisign data";
constexpr std::string_view kUnsupported =
    "This signature algorithm is not supported by this implementation";

std::string dev_key_text() {
  return test::read_file(std::string(MORVEX_SOURCE_DIR) + "/keys/dev/release.pub");
}

struct SignedFixture {
  std::string message;
  std::string signature_text;
};

// The signature covers the decoded bytes, not their base64 form, so both parts are decoded before
// they go to the parser or the verifier.
SignedFixture signed_fixture(std::string_view name) {
  const auto parts = test::envelope_parts(test::manifest_fixture(name));
  return {*base::decode_base64(parts.signed_base64), *base::decode_base64(parts.signature_base64)};
}

std::string line_of(std::string_view bytes) {
  return base::encode_base64(bytes);
}

TEST(MinisignPublicKey, ReadsTheKeyLine) {
  const auto key = parse_minisign_public_key(dev_key_text());
  ASSERT_TRUE(key) << key.error();
  // The comment minisign writes shows the key id as a little-endian number.
  const std::string text = dev_key_text();
  const std::string shown = text.substr(text.find("key ") + 4, 16);
  // Two digits for each of eight bytes, plus the NUL that the last snprintf writes at index 16.
  // The bytes are taken from key_id[7] down to key_id[0], because the comment shows the highest
  // byte first.
  char hex[17];
  for (std::size_t i = 0; i < 8; ++i) {
    std::snprintf(hex + 2 * i, 3, "%02X", key->key_id[7 - i]);
  }
  EXPECT_EQ(std::string(hex, 16), shown);
}

struct ParseCase {
  std::string name;
  std::string text;
  std::string error;  // empty: parses
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ParseCase for failures to show the case name.
void PrintTo(const ParseCase& c, std::ostream* out) {
  *out << c.name;
}

class MinisignPublicKeyParse : public testing::TestWithParam<ParseCase> {};

TEST_P(MinisignPublicKeyParse, AcceptsOrRefuses) {
  const auto key = parse_minisign_public_key(GetParam().text);
  if (GetParam().error.empty()) {
    // The streamed part is evaluated only when the check fails, so error() is not called on a key
    // that parsed.
    EXPECT_TRUE(key) << key.error();
  } else {
    ASSERT_FALSE(key);
    EXPECT_EQ(key.error(), GetParam().error);
  }
}

// A key line decodes to 42 bytes: the two-letter tag and 40 more for key id and key. With 39 it is
// an encoding error. The tag "ED" is refused here although it is a valid tag on a signature.
INSTANTIATE_TEST_SUITE_P(
    Table, MinisignPublicKeyParse,
    testing::Values(ParseCase{"any comment, CRLF, no final newline",
                              "anything\r\n" + line_of("Ed" + std::string(40, 'k')), ""},
                    ParseCase{"key line with surrounding spaces",
                              "c\n  " + line_of("Ed" + std::string(40, 'k')) + " \n", ""},
                    ParseCase{"empty", "", std::string(kInvalidEncoding)},
                    ParseCase{"comment only", "untrusted comment: x\n",
                              std::string(kInvalidEncoding)},
                    ParseCase{"key line not base64", "c\nRW Q=\n", std::string(kInvalidEncoding)},
                    ParseCase{"key one byte short", "c\n" + line_of("Ed" + std::string(39, 'k')),
                              std::string(kInvalidEncoding)},
                    ParseCase{"prehashed tag", "c\n" + line_of("ED" + std::string(40, 'k')),
                              std::string(kUnsupported)},
                    ParseCase{"unknown tag", "c\n" + line_of("xx" + std::string(40, 'k')),
                              std::string(kUnsupported)}));

class MinisignSignatureParse : public testing::TestWithParam<ParseCase> {};

TEST_P(MinisignSignatureParse, AcceptsOrRefuses) {
  const auto signature = parse_minisign_signature(GetParam().text);
  if (GetParam().error.empty()) {
    EXPECT_TRUE(signature) << signature.error();
  } else {
    ASSERT_FALSE(signature);
    EXPECT_EQ(signature.error(), GetParam().error);
  }
}

// Builds the four lines of a signature file. The trusted comment line is passed whole, prefix
// included, so that a case can spoil the prefix; the two byte strings are encoded here.
std::string signature_file(std::string_view signature_line_bytes, std::string_view comment_line,
                           std::string_view global_bytes, std::string_view newline = "\n") {
  return "untrusted comment: c" + std::string(newline) + line_of(signature_line_bytes) +
         std::string(newline) + std::string(comment_line) + std::string(newline) +
         line_of(global_bytes) + std::string(newline);
}

// Tag, key id and signature: 2 + 8 + 64 = 74 bytes. Cases swap the tag by putting two other
// letters before substr(2), which keeps the length.
const std::string kSignatureBytes = "ED" + std::string(8, 'i') + std::string(64, 's');
const std::string kGlobal(64, 'g');

// The short line, substr(1), has 73 bytes and starts with "Di", which is no known tag either, yet
// the encoding error is expected: the length is judged before the tag. The prefix of the trusted
// comment includes the space after the colon, so "trusted comment: " with nothing after it parses
// and "trusted comment:t" does not.
INSTANTIATE_TEST_SUITE_P(
    Table, MinisignSignatureParse,
    testing::Values(
        ParseCase{"prehashed", signature_file(kSignatureBytes, "trusted comment: t", kGlobal), ""},
        ParseCase{"legacy",
                  signature_file("Ed" + kSignatureBytes.substr(2), "trusted comment: t", kGlobal),
                  ""},
        ParseCase{"CRLF", signature_file(kSignatureBytes, "trusted comment: t", kGlobal, "\r\n"),
                  ""},
        ParseCase{"empty trusted comment",
                  signature_file(kSignatureBytes, "trusted comment: ", kGlobal), ""},
        ParseCase{"three lines", "c\n" + line_of(kSignatureBytes) + "\ntrusted comment: t\n",
                  std::string(kInvalidEncoding)},
        ParseCase{"trusted comment without its prefix",
                  signature_file(kSignatureBytes, "trusted comment:t", kGlobal),
                  std::string(kInvalidEncoding)},
        ParseCase{"signature line short",
                  signature_file(kSignatureBytes.substr(1), "trusted comment: t", kGlobal),
                  std::string(kInvalidEncoding)},
        ParseCase{"global signature long",
                  signature_file(kSignatureBytes, "trusted comment: t", kGlobal + "g"),
                  std::string(kInvalidEncoding)},
        ParseCase{"global signature not base64",
                  "c\n" + line_of(kSignatureBytes) + "\ntrusted comment: t\n!!!!\n",
                  std::string(kInvalidEncoding)},
        ParseCase{"unknown algorithm",
                  signature_file("Xy" + kSignatureBytes.substr(2), "trusted comment: t", kGlobal),
                  std::string(kUnsupported)}));

TEST(MinisignSignature, ReadsItsParts) {
  const auto signature = parse_minisign_signature(
      signature_file(kSignatureBytes, "trusted comment: a b\tc", kGlobal, "\r\n"));
  ASSERT_TRUE(signature) << signature.error();
  EXPECT_TRUE(signature->prehashed);
  // The distinct letters show where the line is cut: bytes 2 to 9 are the key id and byte 10
  // starts the signature. With CRLF input, the comment must also come out without its carriage
  // return.
  EXPECT_EQ(signature->key_id, (MinisignKeyId{'i', 'i', 'i', 'i', 'i', 'i', 'i', 'i'}));
  EXPECT_EQ(signature->signature[0], 's');
  EXPECT_EQ(signature->trusted_comment, "a b\tc");
  EXPECT_EQ(signature->global_signature[63], 'g');
}

class MinisignVerify : public testing::Test {
 protected:
  void SetUp() override {
    key_ = *parse_minisign_public_key(dev_key_text());
    const auto fixture = signed_fixture("valid");
    message_ = fixture.message;
    signature_ = *parse_minisign_signature(fixture.signature_text);
  }

  MinisignPublicKey key_;
  std::string message_;
  MinisignSignature signature_;
};

TEST_F(MinisignVerify, AcceptsBothAlgorithms) {
  ASSERT_TRUE(signature_.prehashed);
  EXPECT_TRUE(verify_minisign(key_, signature_, message_));
  const auto legacy = signed_fixture("valid-legacy");
  const auto legacy_signature = parse_minisign_signature(legacy.signature_text);
  ASSERT_TRUE(legacy_signature);
  EXPECT_FALSE(legacy_signature->prehashed);
  EXPECT_TRUE(verify_minisign(key_, *legacy_signature, legacy.message));
}

TEST_F(MinisignVerify, RefusesAnyChange) {
  std::string message = message_;
  message.back() ^= 1;
  EXPECT_FALSE(verify_minisign(key_, signature_, message));
  EXPECT_FALSE(verify_minisign(key_, signature_, message_ + " "));

  auto changed = signature_;
  // The key id is not part of the signed message, so only a comparison with the id in the key can
  // refuse this.
  changed.key_id[0] ^= 1;
  EXPECT_FALSE(verify_minisign(key_, changed, message_));

  changed = signature_;
  // A prehashed signature is made over a hash of the message, so checking it against the message
  // itself has to fail.
  changed.prehashed = false;
  EXPECT_FALSE(verify_minisign(key_, changed, message_));

  changed = signature_;
  changed.signature[10] ^= 0x40;
  EXPECT_FALSE(verify_minisign(key_, changed, message_));

  changed = signature_;
  // The message signature does not cover the trusted comment; the global signature does, and is
  // what has to catch this.
  changed.trusted_comment += ".";
  EXPECT_FALSE(verify_minisign(key_, changed, message_));

  changed = signature_;
  changed.global_signature[63] ^= 0x01;
  EXPECT_FALSE(verify_minisign(key_, changed, message_));

  auto other_key = key_;
  // The key id still matches, so the refusal has to come from the signature check itself.
  other_key.key[0] ^= 1;
  EXPECT_FALSE(verify_minisign(other_key, signature_, message_));
}

}  // namespace
}  // namespace morvex::core
