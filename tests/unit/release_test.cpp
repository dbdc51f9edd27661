/*
 * Checks release verification from the JSON envelope down to the package it yields. Most tests go
 * through one helper that fixes the development key and defaults to the division and target of the
 * valid fixture. Signed fixture files cover signatures, replay and content rules; envelope
 * variants are derived from the valid fixture; entries with an expiry are signed during the test.
 * Expected errors are compared in full, and since each step has its own texts, they also show
 * which step refused the input and so the order of the steps.
 */
#include "core/manifest/release.h"

#include <morvex/build_constants.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "base/base64.h"
#include "core/manifest/minisign_secret_key.h"
#include "core/manifest/minisign_sign.h"
#include "core/manifest/utc_time.h"
#include "tests/unit/manifest_fixtures.h"

namespace morvex::core {
namespace {

using test::dev_public_key;
using test::envelope_json;
using test::envelope_parts;
using test::json_string;
using test::manifest_fixture;

// 64 lower-case hex digits, the one form accepted: the fixtures with 63 or 65 digits, upper case
// or other characters are refused.
constexpr std::string_view kDigest =
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
constexpr std::string_view kBadSignature = "The Morvex release signature is invalid.";
// Also the text for a correctly signed entry whose size, version, digest or expiry breaks the
// rules, not just for a wrong division or target.
constexpr std::string_view kMismatch = "Release does not match the selected app and platform.";
// Given before the envelope is read, for a body over the size limit or a division that is not on
// the list.
constexpr std::string_view kInvalidMetadata = "Invalid release metadata";

std::expected<Package, std::string> verify(std::string_view body,
                                           std::string_view division = "fabrication",
                                           std::string_view target = "linux-x64") {
  return verify_release(body, division, target, dev_public_key());
}

// The content of the "valid", "valid-legacy" and "other-key" fixtures, which differ in how or by
// whom they are signed. A change to those fixtures has to be repeated here.
Package valid_package() {
  return {"fabrication", "linux-x64", "1.2.3-beta.1+build.5", 123456789, std::string(kDigest)};
}

Package plain_package(std::uint64_t bytes) {
  return {"fabrication", "linux-x64", "1.0.0", bytes, std::string(kDigest)};
}

// A signed fixture, verified for a division and target, with the expected outcome.
struct FixtureCase {
  std::string fixture;
  std::string division;
  std::string target;
  // Decides which outcome the test expects; when it is set, `error` is not looked at.
  std::optional<Package> package;  // else `error`
  std::string error;
};

void PrintTo(const FixtureCase& c, std::ostream* out) {
  *out << c.fixture << " for " << c.division << "/" << c.target;
}

// The unnamed namespace keeps this class apart from the struct of the same name in the minisign
// tests, which sits in the same outer namespace.
class SignedFixture : public testing::TestWithParam<FixtureCase> {};

TEST_P(SignedFixture, VerifiesToThePackageOrOneText) {
  const auto& c = GetParam();
  const auto result = verify(manifest_fixture(c.fixture), c.division, c.target);
  if (c.package) {
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, *c.package);
  } else {
    // The streamed part runs only if a package was wrongly accepted, so the dereference happens
    // only when there is one to print.
    ASSERT_FALSE(result) << "accepted " << to_json(*result);
    EXPECT_EQ(result.error(), c.error);
  }
}

// Only for entries of the default division and target; the construction fixture is written out as
// a FixtureCase because it needs others.
FixtureCase accepted(std::string fixture, Package package) {
  return {std::move(fixture), "fabrication", "linux-x64", std::move(package), ""};
}

FixtureCase refused(std::string fixture, std::string_view error,
                    std::string division = "fabrication", std::string target = "linux-x64") {
  return {std::move(fixture), std::move(division), std::move(target), std::nullopt,
          std::string(error)};
}

// The first argument becomes a prefix of the test names, so each table over SignedFixture needs a
// different one.
INSTANTIATE_TEST_SUITE_P(
    Signatures, SignedFixture,
    testing::Values(
        accepted("valid", valid_package()), accepted("valid-legacy", valid_package()),
        FixtureCase{"construction", "construction", "linux-x64",
                    Package{"construction", "linux-x64", "2.0.0", 4096, std::string(kDigest)}, ""},
        refused("other-key", kBadSignature), refused("other-key-legacy", kBadSignature),
        refused("altered-trusted-comment", kBadSignature),
        refused("signature-of-other-entry", kBadSignature),
        // The signature is checked before the content: a bad signature on an entry for
        // another division still yields the signature text.
        refused("signature-of-other-entry", kBadSignature, "construction"),
        refused("other-key", kBadSignature, "robotics", "windows-x64")));

// A correctly signed entry cannot be replayed for another app or platform.
INSTANTIATE_TEST_SUITE_P(
    Replay, SignedFixture,
    testing::Values(refused("valid", kMismatch, "construction"),
                    refused("valid", kMismatch, "robotics"),
                    refused("valid", kMismatch, "fabrication", "windows-x64"),
                    refused("valid", kMismatch, "fabrication", "linux-x64 "),
                    refused("valid-legacy", kMismatch, "fabrication", "macos-universal"),
                    refused("construction", kMismatch, "fabrication"),
                    // Ids outside the list are refused before anything is read.
                    refused("valid", kInvalidMetadata, "Fabrication"),
                    refused("valid", kInvalidMetadata, ""),
                    refused("valid", kInvalidMetadata, "fabrication ")));

// Both ends of the size range are allowed: 512 and 1073741824 bytes pass, 511 and 1073741825 do
// not. Members that the reader does not know are ignored, so an entry can gain new ones without
// being refused.
INSTANTIATE_TEST_SUITE_P(
    ContentRules, SignedFixture,
    testing::Values(refused("bytes-511", kMismatch), accepted("bytes-512", plain_package(512)),
                    accepted("bytes-1073741824", plain_package(1073741824)),
                    refused("bytes-1073741825", kMismatch), refused("version-two-parts", kMismatch),
                    refused("version-leading-v", kMismatch),
                    refused("version-leading-zero", kMismatch),
                    refused("sha256-upper-case", kMismatch), refused("sha256-63", kMismatch),
                    refused("sha256-65", kMismatch), refused("sha256-not-hex", kMismatch),
                    accepted("entry-extra-members",
                             {"fabrication", "linux-x64", "3.0.0", 4096, std::string(kDigest)})));

// These entries are correctly signed, so the reader gets to see them, and its message is passed on
// unchanged. Columns count within the decoded entry, not within the envelope. A size has to be
// written as a plain integer: a fraction or an exponent is refused even where the value is whole,
// as in 4096.0.
INSTANTIATE_TEST_SUITE_P(
    EntryJson, SignedFixture,
    testing::Values(
        refused("bytes-quoted", "invalid type: string \"4096\", expected u64 at line 1 column 79"),
        refused("bytes-negative",
                "invalid value: integer `-4096`, expected u64 at line 1 column 78"),
        refused("bytes-fraction",
                "invalid type: floating point `4096.0`, expected u64 at line 1 column 79"),
        refused("bytes-exponent",
                "invalid type: floating point `4000.0`, expected u64 at line 1 column 76"),
        refused("entry-missing-sha256", "missing field `sha256` at line 1 column 78"),
        refused("entry-duplicate-bytes", "duplicate field `bytes` at line 1 column 85"),
        refused("entry-trailing-characters", "trailing characters at line 1 column 156")));

TEST(VerifyRelease, SizeLimitComesFirst) {
  const std::string manifest = manifest_fixture("valid");
  // Guards the subtraction below: the sizes are unsigned, so a larger manifest would wrap around
  // to a huge padding length.
  ASSERT_LT(manifest.size(), kMaxManifestBytes);
  // JSON white space after the envelope keeps it valid while reaching the limit exactly.
  const std::string at_limit = manifest + std::string(kMaxManifestBytes - manifest.size(), ' ');
  EXPECT_TRUE(verify(at_limit));
  EXPECT_EQ(verify(at_limit + " ").error(), kInvalidMetadata);
  // Not valid JSON either, so getting the metadata text and not one of the reader's shows that the
  // size is checked before parsing starts.
  EXPECT_EQ(verify(std::string(kMaxManifestBytes + 1, '{')).error(), kInvalidMetadata);
  EXPECT_EQ(verify(std::string(kMaxManifestBytes + 1, '{'), "unknown").error(), kInvalidMetadata);
}

TEST(VerifyRelease, EmptyBodyGivesTheReadersText) {
  // An empty body passes the size check and fails in the reader, which has consumed nothing and so
  // reports column 0.
  EXPECT_EQ(verify("").error(), "EOF while parsing a value at line 1 column 0");
  EXPECT_EQ(verify("<html>").error(), "expected value at line 1 column 1");
}

// The outer document, varied around the valid fixture's two members.
struct EnvelopeCase {
  std::string name;
  std::string body;
  std::string error;  // empty: accepted as the valid package
};

void PrintTo(const EnvelopeCase& c, std::ostream* out) {
  *out << c.name;
}

class Envelope : public testing::TestWithParam<EnvelopeCase> {};

TEST_P(Envelope, AcceptsOrGivesTheFailingStepsText) {
  const auto& c = GetParam();
  const auto result = verify(c.body);
  if (c.error.empty()) {
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, valid_package());
  } else {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
  }
}

// Starts from the valid fixture so that each case differs from an accepted envelope in one
// respect, and so that the expected columns and offsets can be computed from the real lengths.
std::vector<EnvelopeCase> envelope_cases() {
  const auto [signed_b64, signature_b64] = envelope_parts(manifest_fixture("valid"));
  const std::string signature_text = *base::decode_base64(signature_b64);
  // Encodes the given text properly, so that base64 decoding succeeds and a later step has to
  // refuse it. The UTF-8 cases count bytes of the decoded text: "untrusted comment: " is 19 bytes
  // long, so the bad byte after it is at index 19.
  const auto with_signature_text = [&](std::string_view text) {
    return envelope_json(json_string(signed_b64), json_string(base::encode_base64(text)));
  };
  std::string unsupported = signature_text;
  {
    // Swap the algorithm tag on the signature line for one minisign does not define.
    const std::size_t line = unsupported.find('\n') + 1;
    const std::size_t end = unsupported.find('\n', line);
    std::string bytes = *base::decode_base64(unsupported.substr(line, end - line));
    bytes.replace(0, 2, "Xy");
    unsupported.replace(line, end - line, base::encode_base64(bytes));
  }
  const std::string s = json_string(signed_b64);
  const std::string g = json_string(signature_b64);
  // Columns follow from this length, n. For "signed" given twice, the opening brace, name and
  // colon take 10 characters, the quoted value n + 2, the comma 1 and the second name with its
  // quotes 8, which makes n + 21. With "signature" missing, the closing brace comes right after
  // the value, at 10 + n + 2 + 1 = n + 13.
  const std::size_t signed_length = signed_b64.size();

  // The two members are treated differently. White space around the signature is trimmed,
  // including the non-ASCII U+00A0 and U+3000, so " A " is reported as an input of length 1. The
  // signed member is decoded as it stands: a space is symbol 32, at offset 0 when it leads and at
  // offset n when it trails. White space inside either value is an error.
  return {
      {"members in either order with others around them",
       "{\"version\":\"9.9.9\",\"signature\":" + g + ",\"x\":[{\"signed\":1}],\"signed\":" + s +
           ",\"n\":null}",
       ""},
      {"pretty printed", "{\n  \"signed\": " + s + ",\n  \"signature\": " + g + "\n}\n", ""},
      {"signature with surrounding white space",
       envelope_json(s, "\" \\r\\n\\t" + signature_b64 + "\\n \\u00a0\\u3000\""), ""},
      {"signed given twice", "{\"signed\":" + s + ",\"signed\":" + s + ",\"signature\":" + g + "}",
       "duplicate field `signed` at line 1 column " + std::to_string(signed_length + 21)},
      {"signature given twice",
       "{\"signature\":" + g + ",\"signature\":" + g + ",\"signed\":" + s + "}",
       "duplicate field `signature` at line 1 column " + std::to_string(signature_b64.size() + 27)},
      {"signature missing", "{\"signed\":" + s + "}",
       "missing field `signature` at line 1 column " + std::to_string(signed_length + 13)},
      {"signed not a string", envelope_json("[]", g),
       "invalid type: sequence, expected a string at line 1 column 10"},
      {"signed with a trailing space", envelope_json(json_string(signed_b64 + " "), g),
       "Invalid symbol 32, offset " + std::to_string(signed_length) + "."},
      {"signed with a leading space", envelope_json(json_string(" " + signed_b64), g),
       "Invalid symbol 32, offset 0."},
      {"signed with a line break",
       envelope_json(json_string(signed_b64.substr(0, 76) + "\\n" + signed_b64.substr(76)), g),
       "Invalid symbol 10, offset 76."},
      {"signed cut short by one character",
       envelope_json(json_string(signed_b64.substr(0, signed_length - 1)), g), "Invalid padding"},
      {"signature with a space inside",
       envelope_json(s, json_string(signature_b64.substr(0, 8) + " " + signature_b64.substr(8))),
       "Invalid symbol 32, offset 8."},
      {"signature of one character", envelope_json(s, "\" A \""), "Invalid input length: 1"},
      {"signature not UTF-8", with_signature_text("untrusted comment: \xff\n"),
       "invalid utf-8 sequence of 1 bytes from index 19"},
      {"signature truncated in a character", with_signature_text("comment \xe2\x82"),
       "incomplete utf-8 byte sequence from index 8"},
      {"signature not a signature file", with_signature_text("hello"),
       "Invalid encoding in minisign data"},
      {"signature without its trusted comment",
       with_signature_text(signature_text.substr(0, signature_text.find("trusted comment:"))),
       "Invalid encoding in minisign data"},
      {"signature of another algorithm", with_signature_text(unsupported),
       "This signature algorithm is not supported by this implementation"},
      {"signed emptied", envelope_json("\"\"", g), std::string(kBadSignature)},
  };
}

// The cases depend on the content of a fixture file, so they come as a vector through ValuesIn and
// not as a fixed list.
INSTANTIATE_TEST_SUITE_P(Table, Envelope, testing::ValuesIn(envelope_cases()));

// An envelope over `entry`, signed now with the development key.
std::string signed_now(std::string_view entry) {
  const auto key = MinisignSecretKeyFile::parse(
                       test::read_file(std::string(MORVEX_SOURCE_DIR) + "/keys/dev/release.key"))
                       ->unlock("");
  // Signs the raw bytes of the entry; base64 is applied only afterwards, for the envelope. This
  // lets a test put any entry, even a malformed one, behind a good signature.
  const auto signature = sign_minisign_prehashed(*key, entry, "morvex test entry");
  return envelope_json(json_string(base::encode_base64(entry)),
                       json_string(base::encode_base64(*signature)));
}

// `expires_json` goes in as raw JSON, so callers add the quotes themselves and can also pass a
// number or a value followed by a further member. The order and spacing of the members have to
// match to_json, because one test compares the two as text.
std::string entry_with_expires(std::string_view expires_json) {
  return R"({"division":"fabrication","target":"linux-x64","version":"1.0.0","bytes":4096,)"
         R"("sha256":")" +
         std::string(kDigest) + R"(","expires":)" + std::string(expires_json) + "}";
}

// The text form of an expiry holds whole seconds, so a finer time would not come back equal after
// being written and read.
std::chrono::sys_seconds now_in_seconds() {
  return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
}

// The entry's expiry is read, signed, and only checked for its form here: whether it has passed is
// the installer's policy, so an entry past its expiry still verifies.
TEST(VerifyRelease, ReadsTheSignedExpiry) {
  const auto now = now_in_seconds();
  // One moment ahead and one already past; both have to verify.
  for (const auto moment : {now + std::chrono::days{90}, now - std::chrono::days{1}}) {
    Package package = plain_package(4096);
    package.expires = moment;
    const auto result = verify(signed_now(to_json(package)));
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, package);
    EXPECT_EQ(result->expires, moment);
  }
  // Written after sha256, in the one text form.
  Package package = plain_package(4096);
  package.expires = *parse_utc_time("2000-02-29T23:59:59Z");
  // 2000 is a leap year because it is divisible by 400, so 29 February exists. The refused dates
  // below include the same day in 2100, which is divisible by 100 but not by 400.
  EXPECT_EQ(to_json(package), entry_with_expires("\"2000-02-29T23:59:59Z\""));
  EXPECT_EQ(verify(signed_now(entry_with_expires("\"2000-02-29T23:59:59Z\"")))->expires,
            package.expires);
  // Without one, the entry is read as before and written without the member.
  EXPECT_EQ(verify(manifest_fixture("valid"))->expires, std::nullopt);
  EXPECT_EQ(to_json(plain_package(4096)).find("expires"), std::string::npos);
}

TEST(VerifyRelease, AMalformedExpiryMakesTheEntryInvalid) {
  // Only one spelling is accepted: four-digit year, two-digit fields, upper-case T and Z, no
  // fraction, offset, sign or space. Fields must also name a real moment, so month 13, 31 April,
  // hour 24 and second 60 are refused. The last string starts with U+0662, a digit outside ASCII,
  // which must not be read as 2.
  for (const std::string_view expires : {"",
                                         "2027-01-05T05:48:25",
                                         "2027-01-05 05:48:25Z",
                                         "2027-01-05t05:48:25Z",
                                         "2027-01-05T05:48:25z",
                                         "2027-01-05T05:48:25+00:00",
                                         "2027-01-05T05:48:25.000Z",
                                         "2027-1-05T05:48:25Z",
                                         "+2027-01-05T05:48:25Z",
                                         " 2027-01-05T05:48:25Z",
                                         "2027-01-05T05:48:25Z ",
                                         "2027-13-05T05:48:25Z",
                                         "2027-00-05T05:48:25Z",
                                         "2027-01-00T05:48:25Z",
                                         "2027-02-29T00:00:00Z",
                                         "2100-02-29T00:00:00Z",
                                         "2027-04-31T00:00:00Z",
                                         "2027-01-05T24:00:00Z",
                                         "2027-01-05T05:60:00Z",
                                         "2027-12-31T23:59:60Z",
                                         "2027-01-05T05:48:2xZ",
                                         "\u0662027-01-05T05:48:25Z"}) {
    // The entry is signed as it is, so the signature holds and the refusal can only come from the
    // check of the content.
    EXPECT_EQ(verify(signed_now(entry_with_expires(json_string(expires)))).error(), kMismatch)
        << expires;
  }
  // Not a string, or given twice: the reader's own texts, as for any other member.
  EXPECT_EQ(verify(signed_now(entry_with_expires("1767225600"))).error(),
            "invalid type: integer `1767225600`, expected a string at line 1 column 174");
  // The raw value closes the first string and adds a second member. After the 164 characters come
  // 22 for the quoted time, 1 for the comma and 9 for the quoted name, so the duplicate is
  // reported at column 196.
  EXPECT_EQ(verify(signed_now(entry_with_expires(
                       R"("2027-01-05T05:48:25Z","expires":"2027-01-05T05:48:25Z")")))
                .error(),
            "duplicate field `expires` at line 1 column 196");
}

// The fixture refused under the development key passes under the key that signed it, and the valid
// one fails there, so the outcome depends on the key argument.
TEST(VerifyRelease, UsesTheGivenPublicKey) {
  const std::string other_key = test::other_public_key();
  const std::string manifest = manifest_fixture("other-key");
  const auto result = verify_release(manifest, "fabrication", "linux-x64", other_key);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, valid_package());
  // White space around the encoded key is trimmed before decoding.
  EXPECT_TRUE(verify_release(manifest_fixture("other-key-legacy"), "fabrication", "linux-x64",
                             "\n " + other_key + " \r\n"));
  EXPECT_EQ(
      verify_release(manifest_fixture("valid"), "fabrication", "linux-x64", other_key).error(),
      kBadSignature);
}

// The manifest is valid throughout, so the error has to come from reading the key. The key is
// base64 around a whole minisign key file, and the cases fail one step later each time: decoding,
// UTF-8, the two-line layout and the algorithm tag.
TEST(VerifyRelease, ReportsAFaultyPublicKey) {
  const std::string manifest = manifest_fixture("valid");
  const auto with_key = [&](std::string_view key) {
    return verify_release(manifest, "fabrication", "linux-x64", key).error();
  };
  EXPECT_EQ(with_key("not base64!"), "Invalid symbol 32, offset 3.");
  // 0xC3 opens a two-byte sequence, but "(" cannot continue it, so one byte at index 0 is invalid.
  EXPECT_EQ(with_key(base::encode_base64("\xc3(")),
            "invalid utf-8 sequence of 1 bytes from index 0");
  EXPECT_EQ(with_key(base::encode_base64("one line only")), "Invalid encoding in minisign data");
  // Encoded twice: the inner base64 is the key line of the file, the outer one wraps the file.
  EXPECT_EQ(
      with_key(base::encode_base64("comment\n" + base::encode_base64("ED" + std::string(40, 'k')))),
      "This signature algorithm is not supported by this implementation");
}

// The built-in key is the development key unless the build was given another.
TEST(VerifyRelease, BuiltInKey) {
  if (build::kReleasePublicKey != dev_public_key()) {
    GTEST_SKIP() << "this build carries a release key other than the development key";
  }
  // Leaving out the key argument selects the built-in key, which is what this test is about.
  const auto result = verify_release(manifest_fixture("valid"), "fabrication", "linux-x64");
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, valid_package());
  EXPECT_EQ(verify_release(manifest_fixture("other-key"), "fabrication", "linux-x64").error(),
            kBadSignature);
}

}  // namespace
}  // namespace morvex::core
