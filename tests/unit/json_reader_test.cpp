/*
 * Tests read_json_struct, which reads one JSON object into variables named by a table of JsonField
 * entries. Two helpers wrap it, one with two string members and one with a single unsigned
 * integer, and pass on either the values or the error text. Tables of malformed documents pin down
 * the exact wording and position of each error, so a change to either shows up here. Further tests
 * cover skipped members, escapes, very deep nesting and an optional member.
 */
#include "core/manifest/json_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace morvex::core {
namespace {

struct Pair {
  // Holds the decoded JSON string as it is; nothing here decodes base64, so the tests use plain
  // text such as "a".
  std::string signed_base64;
  std::string signature;
};

// Reads `json` as the manifest's outer object and returns its two members or the fault. The text
// is read from a buffer of exactly its size, so that ASan sees any read past its end.
std::expected<Pair, std::string> read_pair(std::string_view json) {
  // The buffer has no terminating NUL either, so a reader that relied on one would run past the
  // end. An empty document gives an array of length zero.
  const auto exact = std::make_unique_for_overwrite<char[]>(json.size());
  std::ranges::copy(json, exact.get());
  Pair pair;
  // The table binds names to addresses in the local pair, so reading fills it in place. Members
  // may come in any order in the document, but a missing one is reported in table order: "{}"
  // lacks both, and the error names `signed`.
  const std::array<JsonField, 2> fields = {
      {{"signed", &pair.signed_base64}, {"signature", &pair.signature}}};
  // The name given here is the one that appears in errors as "expected struct Envelope".
  if (auto read = read_json_struct(std::string_view(exact.get(), json.size()), "Envelope", fields);
      !read) {
    return std::unexpected(read.error());
  }
  return pair;
}

std::expected<std::uint64_t, std::string> read_bytes(std::string_view json) {
  std::uint64_t bytes = 0;
  // The type of the target decides what the reader accepts: a std::uint64_t target yields errors
  // that say "expected u64", a std::string target "expected a string".
  const std::array<JsonField, 1> fields = {{{"bytes", &bytes}}};
  if (auto read = read_json_struct(json, "Package", fields); !read) {
    return std::unexpected(read.error());
  }
  return bytes;
}

// One malformed document and the complete error text it must produce.
struct FaultCase {
  std::string json;
  std::string error;
};

class JsonReaderFault : public testing::TestWithParam<FaultCase> {};

// Compares the whole text, so both the wording and the line and column must match.
TEST_P(JsonReaderFault, DescribesTheFaultAndWhereReadingStopped) {
  const auto result = read_pair(GetParam().json);
  ASSERT_FALSE(result) << "accepted " << GetParam().json;
  EXPECT_EQ(result.error(), GetParam().error);
}

// Columns count bytes from 1, and column 0 means that nothing on the line has been read. Scalars
// are reported after they are read, so "x" with its quotes gives column 3, but a sequence is
// reported at its opening bracket before that is consumed, hence column 0 for "[]". A duplicate is
// found once its name is read: the second "signed" ends at column 38, before its value. Input that
// ends after a comma is an EOF in a value, while input that ends before one is an EOF in an
// object.
INSTANTIATE_TEST_SUITE_P(
    Document, JsonReaderFault,
    testing::Values(
        FaultCase{"", "EOF while parsing a value at line 1 column 0"},
        FaultCase{" \n  ", "EOF while parsing a value at line 2 column 2"},
        FaultCase{"\"x\"",
                  "invalid type: string \"x\", expected struct Envelope at line 1 column 3"},
        FaultCase{
            "\"a\\\"b\\n\"",
            "invalid type: string \"a\\\"b\\n\", expected struct Envelope at line 1 column 8"},
        FaultCase{"[]", "invalid type: sequence, expected struct Envelope at line 1 column 0"},
        FaultCase{"42", "invalid type: integer `42`, expected struct Envelope at line 1 column 2"},
        FaultCase{
            "-2.5",
            "invalid type: floating point `-2.5`, expected struct Envelope at line 1 column 4"},
        FaultCase{"null", "invalid type: null, expected struct Envelope at line 1 column 4"},
        FaultCase{"false",
                  "invalid type: boolean `false`, expected struct Envelope at line 1 column 5"},
        FaultCase{"x", "expected value at line 1 column 1"},
        FaultCase{"nul", "EOF while parsing a value at line 1 column 3"},
        FaultCase{"{}", "missing field `signed` at line 1 column 2"},
        FaultCase{"{\"signed\":\"a\"}", "missing field `signature` at line 1 column 14"},
        FaultCase{"{\n  \"signature\": \"b\"\n}\n", "missing field `signed` at line 3 column 1"},
        FaultCase{"{\"signed\":\"a\",\"signature\":\"b\",\"signed\":\"c\"}",
                  "duplicate field `signed` at line 1 column 38"},
        FaultCase{"{\n  \"signature\": \"a\",\n  \"signature\": \"b\"\n}",
                  "duplicate field `signature` at line 3 column 13"},
        FaultCase{"{\"signed\":\"a\",\"signature\":\"b\"} x",
                  "trailing characters at line 1 column 32"},
        FaultCase{"{\"signed\":\"a\",\"signature\":\"b\"}\n{}",
                  "trailing characters at line 2 column 1"},
        FaultCase{"{\"signed\":\"a\",\"signature\":\"b\",}", "trailing comma at line 1 column 31"},
        FaultCase{"{\"signed\":\"a\" \"signature\":\"b\"}",
                  "expected `,` or `}` at line 1 column 15"},
        FaultCase{"{,\"signed\":\"a\"}", "key must be a string at line 1 column 2"},
        FaultCase{"{signed:\"a\"}", "key must be a string at line 1 column 2"},
        FaultCase{"{\"signed\" \"a\"}", "expected `:` at line 1 column 11"},
        FaultCase{"{", "EOF while parsing an object at line 1 column 1"},
        FaultCase{"{\"signed\"", "EOF while parsing an object at line 1 column 9"},
        FaultCase{"{\"signed\":", "EOF while parsing a value at line 1 column 10"},
        FaultCase{"{\"signed\":\"a\"", "EOF while parsing an object at line 1 column 13"},
        FaultCase{"{\"signed\":\"a\",", "EOF while parsing a value at line 1 column 14"},
        FaultCase{"{\"signed\":\"a", "EOF while parsing a string at line 1 column 12"}));

// A member of the wrong type is reported at once, so {"signed":true} complains about the boolean
// and not about the missing `signature`. Scalars are again reported at their last byte, column 14
// for true, and containers before their opening bracket: column 10, the colon, for {} and column
// 11 when a space comes between. A broken literal or number is reported at the byte that doesn't
// fit, which for "tru" is the brace at column 14.
INSTANTIATE_TEST_SUITE_P(
    MemberTypes, JsonReaderFault,
    testing::Values(
        FaultCase{"{\"signed\":1,\"signature\":\"b\"}",
                  "invalid type: integer `1`, expected a string at line 1 column 11"},
        FaultCase{"{\"signed\":true}",
                  "invalid type: boolean `true`, expected a string at line 1 column 14"},
        FaultCase{"{\"signed\":null}", "invalid type: null, expected a string at line 1 column 14"},
        FaultCase{"{\"signed\":{}}", "invalid type: map, expected a string at line 1 column 10"},
        FaultCase{"{\"signed\": [\"a\"]}",
                  "invalid type: sequence, expected a string at line 1 column 11"},
        FaultCase{"{\"signed\":tru}", "expected ident at line 1 column 14"},
        FaultCase{"{\"signed\":-}", "invalid number at line 1 column 12"}));

INSTANTIATE_TEST_SUITE_P(
    Strings, JsonReaderFault,
    testing::Values(
        FaultCase{
            "{\"signed\":\"a\x01\"}",
            "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 13"},
        FaultCase{
            "{\"signed\":\"a\x1f\"}",
            "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 13"},
        FaultCase{
            "{\"signed\":\"a\nb\"}",
            "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
        FaultCase{"{\"signed\":\"a\\q\"}", "invalid escape at line 1 column 14"},
        FaultCase{"{\"signed\":\"\\u12G4\"}", "invalid escape at line 1 column 17"},
        FaultCase{"{\"signed\":\"\\u12", "EOF while parsing a string at line 1 column 15"},
        FaultCase{"{\"signed\":\"\\u123", "EOF while parsing a string at line 1 column 16"},
        FaultCase{"{\"signed\":\"\\", "EOF while parsing a string at line 1 column 12"},
        FaultCase{"{\"signed\":\"\\udc00\"}",
                  "lone trailing surrogate in hex escape at line 1 column 17"},
        FaultCase{"{\"signed\":\"\\ud800\"}", "unexpected end of hex escape at line 1 column 18"},
        FaultCase{"{\"signed\":\"\\ud800\\n\"}",
                  "unexpected end of hex escape at line 1 column 19"},
        FaultCase{"{\"signed\":\"\\ud800\\u0041\"}",
                  "lone leading surrogate in hex escape at line 1 column 23"},
        FaultCase{"{\"signed\":\"\\ud800", "EOF while parsing a string at line 1 column 17"},
        FaultCase{"{\"signed\":\"\xff\"}", "invalid unicode code point at line 1 column 13"},
        FaultCase{"{\"signed\":\"\xed\xa0\x80\"}",
                  "invalid unicode code point at line 1 column 15"},
        FaultCase{"{\"\xc3\"}", "invalid unicode code point at line 1 column 4"},
        FaultCase{"{\"x\":\"\xe2\x82\"}", "invalid unicode code point at line 1 column 9"}));

// Members with other names are skipped whatever they hold, but must still be well-formed JSON.
INSTANTIATE_TEST_SUITE_P(
    SkippedMembers, JsonReaderFault,
    testing::Values(FaultCase{"{\"x\":[1,]}", "trailing comma at line 1 column 9"},
                    FaultCase{"{\"x\":{\"a\":1,}}", "trailing comma at line 1 column 13"},
                    FaultCase{"{\"x\":[1 2]}", "expected `,` or `]` at line 1 column 9"},
                    FaultCase{"{\"x\":{\"a\":1 \"b\":2}}",
                              "expected `,` or `}` at line 1 column 13"},
                    FaultCase{"{\"x\":{\"a\" 1}}", "expected `:` at line 1 column 11"},
                    FaultCase{"{\"x\":{1:2}}", "key must be a string at line 1 column 7"},
                    FaultCase{"{\"x\":[,]}", "expected value at line 1 column 7"},
                    FaultCase{"{\"x\":tru}", "expected ident at line 1 column 9"},
                    FaultCase{"{\"x\":01}", "invalid number at line 1 column 7"},
                    FaultCase{"{\"x\":-}", "invalid number at line 1 column 7"},
                    FaultCase{"{\"x\":1.}", "invalid number at line 1 column 8"},
                    FaultCase{"{\"x\":1.e5}", "invalid number at line 1 column 8"},
                    FaultCase{"{\"x\":1e}", "invalid number at line 1 column 8"},
                    FaultCase{"{\"x\":1e+}", "invalid number at line 1 column 9"},
                    FaultCase{"{\"x\":+1}", "expected value at line 1 column 6"},
                    FaultCase{"{\"x\":[", "EOF while parsing a list at line 1 column 6"},
                    FaultCase{"{\"x\":[1", "EOF while parsing a list at line 1 column 7"},
                    FaultCase{"{\"x\":[1,", "EOF while parsing a value at line 1 column 8"},
                    FaultCase{"{\"x\":{\"a\":1", "EOF while parsing an object at line 1 column 11"},
                    FaultCase{"{\"x\":1", "EOF while parsing an object at line 1 column 6"},
                    FaultCase{"{\"x\":\"\\x\"}", "invalid escape at line 1 column 8"}));

// The skipped values include a string with an escaped quote and a bracket, which must not end the
// string or the array early. The "signed" inside "z" belongs to a nested object, so it counts
// neither as a duplicate nor as a value of the wrong type.
TEST(JsonReader, SkipsOtherMembersOfAnyType) {
  const auto pair = read_pair(
      " {\"x\":[1,-2.5e+3,0,1E-2,true,false,null,\"s\\\"]\",{\"y\":{}},[]],\r\n"
      "\t\"signed\" : \"a\" , \"z\":{\"k\":[{},[[]]],\"signed\":1},\"signature\":\"b\",\"n\":-0} "
      "\n");
  ASSERT_TRUE(pair) << pair.error();
  EXPECT_EQ(pair->signed_base64, "a");
  EXPECT_EQ(pair->signature, "b");
}

TEST(JsonReader, DecodesEveryEscapeInValuesAndNames) {
  const auto pair = read_pair(
      "{\"sig\\u006eed\":\"\\\"\\\\\\/\\b\\f\\n\\r\\t\\u00e9\\u20AC\\ud83d\\ude80 caf\xc3\xa9\","
      "\"signature\":\"\\u0000\"}");
  ASSERT_TRUE(pair) << pair.error();
  EXPECT_EQ(pair->signed_base64, "\"\\/\b\f\n\r\t\xc3\xa9\xe2\x82\xac\xf0\x9f\x9a\x80 caf\xc3\xa9");
  // Built by length, because comparing with the literal "\0" would stop at the NUL and expect an
  // empty string.
  EXPECT_EQ(pair->signature, std::string(1, '\0'));
}

// Only bytes below 0x20 are control characters; the space and DEL stand in strings as they are.
TEST(JsonReader, TakesRawBytesFromSpaceUp) {
  const auto pair = read_pair("{\"signed\":\" \x7f~\",\"signature\":\"\x20\"}");
  ASSERT_TRUE(pair) << pair.error();
  EXPECT_EQ(pair->signed_base64, " \x7f~");
  EXPECT_EQ(pair->signature, " ");
}

// A skipped member may nest deeper than any call stack could recurse.
TEST(JsonReader, SkipsDeepNestingWithoutRecursion) {
  // Levels alternate, with arrays at even and objects at odd indexes, so the reader has to
  // remember the kind of each open level to know which bracket closes it.
  constexpr std::size_t kDepth = 1'000'000;
  std::string deep = "{\"x\":";
  for (std::size_t i = 0; i < kDepth; ++i)
    deep += (i % 2 == 0) ? "[" : "{\"k\":";
  std::string closing;
  // Closes the levels from the innermost out. The test i-- > 0 lets the unsigned index reach 0
  // without wrapping around.
  for (std::size_t i = kDepth; i-- > 0;)
    closing += (i % 2 == 0) ? "]" : "}";
  const auto pair = read_pair(deep + "1" + closing + ",\"signed\":\"a\",\"signature\":\"b\"}");
  ASSERT_TRUE(pair) << pair.error();
  EXPECT_EQ(pair->signed_base64, "a");

  // The last level opened has the odd index 999999, so the input ends inside an object. The
  // position is the final "1", one byte after the opening text: 5 + 500000 * 1 + 500000 * 5 + 1 =
  // column 3000006.
  const auto unterminated = read_pair(deep + "1");
  ASSERT_FALSE(unterminated);
  EXPECT_EQ(unterminated.error(),
            "EOF while parsing an object at line 1 column " + std::to_string(deep.size() + 1));
}

// An empty error means that the document must be accepted with this value; otherwise the value is
// ignored.
struct BytesCase {
  std::string json;
  std::uint64_t value;  // when error is empty
  std::string error;
};

class JsonReaderBytes : public testing::TestWithParam<BytesCase> {};

TEST_P(JsonReaderBytes, TakesOnlyPlainUnsignedIntegers) {
  const auto& c = GetParam();
  const auto result = read_bytes(c.json);
  if (c.error.empty()) {
    // ASSERT_TRUE leaves the test on failure, so the value below is read only when there is one.
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, c.value);
  } else {
    ASSERT_FALSE(result) << "accepted " << c.json;
    EXPECT_EQ(result.error(), c.error);
  }
}

// The largest accepted value is 2^64 - 1. One more no longer fits and is treated as a floating
// point number, shown rounded as 18446744073709552000.0. A fraction or an exponent makes a number
// floating point even when its value is whole, so 512.0 and 5e2 are refused. A negative integer is
// an invalid value, but -0 is an invalid type because it reads as -0.0. Too small an exponent
// gives 0.0, which is still a floating point number, while too large a one is out of range.
INSTANTIATE_TEST_SUITE_P(
    Table, JsonReaderBytes,
    testing::Values(
        BytesCase{"{\"bytes\":0}", 0, ""}, BytesCase{"{\"bytes\":512}", 512, ""},
        BytesCase{"{\"bytes\": 18446744073709551615 }", UINT64_MAX, ""},
        BytesCase{"{\"bytes\":18446744073709551616}", 0,
                  "invalid type: floating point `18446744073709552000.0`, expected u64 at line 1 "
                  "column 29"},
        BytesCase{"{\"bytes\":-1}", 0,
                  "invalid value: integer `-1`, expected u64 at line 1 column 11"},
        BytesCase{
            "{\"bytes\":-9223372036854775808}", 0,
            "invalid value: integer `-9223372036854775808`, expected u64 at line 1 column 29"},
        BytesCase{"{\"bytes\":-0}", 0,
                  "invalid type: floating point `-0.0`, expected u64 at line 1 column 11"},
        BytesCase{"{\"bytes\":1.5}", 0,
                  "invalid type: floating point `1.5`, expected u64 at line 1 column 12"},
        BytesCase{"{\"bytes\":512.0}", 0,
                  "invalid type: floating point `512.0`, expected u64 at line 1 column 14"},
        BytesCase{"{\"bytes\":5e2}", 0,
                  "invalid type: floating point `500.0`, expected u64 at line 1 column 12"},
        BytesCase{"{\"bytes\":5E+2}", 0,
                  "invalid type: floating point `500.0`, expected u64 at line 1 column 13"},
        BytesCase{"{\"bytes\":1e-400}", 0,
                  "invalid type: floating point `0.0`, expected u64 at line 1 column 15"},
        BytesCase{"{\"bytes\":1e400}", 0, "number out of range at line 1 column 14"},
        BytesCase{"{\"bytes\":-1e400}", 0, "number out of range at line 1 column 15"},
        BytesCase{"{\"bytes\":\"512\"}", 0,
                  "invalid type: string \"512\", expected u64 at line 1 column 14"},
        BytesCase{"{\"bytes\":null}", 0, "invalid type: null, expected u64 at line 1 column 13"},
        BytesCase{"{\"bytes\":[512]}", 0,
                  "invalid type: sequence, expected u64 at line 1 column 9"},
        BytesCase{"{\"bytes\":0512}", 0, "invalid number at line 1 column 11"},
        BytesCase{"{\"bytes\":+512}", 0, "expected value at line 1 column 10"},
        BytesCase{"[]", 0, "invalid type: sequence, expected struct Package at line 1 column 0"}));

// A reader that knows only `version` skips a member it does not know, so a reader without the
// optional member takes documents that carry it; one with it sets it only when it is there.
TEST(JsonReader, OptionalStringMember) {
  // Returns both members by value, since the table points at locals that end with the call.
  const auto read = [](std::string_view json, bool knows_expires)
      -> std::expected<std::pair<std::string, std::optional<std::string>>, std::string> {
    std::string version;
    std::optional<std::string> expires;
    // A std::optional target makes its member optional: when the member is absent, it stays empty
    // and no missing field is reported.
    const std::array<JsonField, 2> fields = {{{"version", &version}, {"expires", &expires}}};
    // Leaving out the second entry makes `expires` an unknown name, so one table serves both kinds
    // of reader.
    const auto known = std::span(fields).first(knows_expires ? 2 : 1);
    if (auto result = read_json_struct(json, "Package", known); !result) {
      return std::unexpected(result.error());
    }
    return std::pair{version, expires};
  };
  const std::string_view with = R"({"version":"1.0.0","expires":"2030-01-01T00:00:00Z"})";
  // The document carries the member, but this reader skips it and its target is never set.
  EXPECT_EQ(read(with, false)->second, std::nullopt);
  EXPECT_EQ(read(with, true)->second, "2030-01-01T00:00:00Z");
  EXPECT_EQ(read(R"({"version":"1.0.0"})", true)->second, std::nullopt);
  // The optional member doesn't stand in for the required one, whose absence is found at the
  // closing brace, column 15.
  EXPECT_EQ(read(R"({"expires":"x"})", true).error(),
            "missing field `version` at line 1 column 15");
  // An empty string still counts as present, so the second occurrence is a duplicate. It is
  // reported at the end of its name, column 37.
  EXPECT_EQ(read(R"({"version":"1","expires":"","expires":""})", true).error(),
            "duplicate field `expires` at line 1 column 37");
  // An explicit null isn't the same as leaving the member out: it is a value of the wrong type.
  EXPECT_EQ(read(R"({"version":"1","expires":null})", true).error(),
            "invalid type: null, expected a string at line 1 column 29");
}

}  // namespace
}  // namespace morvex::core
