// Fuzz target: verify_release and the readers it is built from (JSON, base64, semver, UTF-8,
// white space, minisign texts), each on the same arbitrary bytes.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "base/base64.h"
#include "base/utf8.h"
#include "core/manifest/json_reader.h"
#include "core/manifest/minisign.h"
#include "core/manifest/release.h"
#include "core/manifest/semver.h"
#include "core/manifest/unicode_whitespace.h"
#include "tests/fuzz/fuzz_promise.h"

namespace morvex::core {
namespace {

using fuzz::require;

// True for an empty text as well, so the caller checks the length separately.
bool is_lower_hex(std::string_view text) {
  return std::ranges::all_of(
      text, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Asks for one fixed division and target. Arbitrary bytes mostly end in the failure branch, which
// still checks that there is a text and that the size limit is applied before anything else can
// fail.
void check_verify_release(std::string_view input) {
  const auto package = verify_release(input, "fabrication", "linux-x64");
  if (!package) {
    require(!package.error().empty(), "a failure has a text");
    if (input.size() > kMaxManifestBytes) {
      require(package.error() == "Invalid release metadata", "oversized bodies are refused first");
    }
    return;
  }
  require(input.size() <= kMaxManifestBytes, "accepted bodies are within the limit");
  require(package->division == "fabrication" && package->target == "linux-x64",
          "an accepted entry names the request");
  require(parse_semver(package->version).has_value(), "an accepted version is semver");
  require(package->bytes >= kMinPackageBytes && package->bytes <= kMaxPackageBytes,
          "an accepted size is in bounds");
  require(package->sha256.size() == 64 && is_lower_hex(package->sha256),
          "an accepted digest is lower-case hex");
  require(verify_release(input, "robotics", "linux-x64").error() ==
              "Release does not match the selected app and platform.",
          "an accepted entry cannot be replayed for another division");
}

// Every JSON fault ends with a position that lies inside the input.
void check_json_position(std::string_view input, const std::string& error) {
  // Searches from the end, since the position comes last and the text before it might hold the
  // same words.
  const std::size_t at = error.rfind(" at line ");
  require(at != std::string::npos, "a JSON fault carries its position");
  unsigned long line = 0;
  unsigned long column = 0;
  require(std::sscanf(error.c_str() + at, " at line %lu column %lu", &line, &column) == 2,
          "the position reads as line and column");
  std::size_t line_start = 0;
  for (unsigned long i = 1; i < line; ++i) {
    const std::size_t newline = input.find('\n', line_start);
    require(newline != std::string_view::npos, "the line exists");
    line_start = newline + 1;
  }
  // On the last line find returns npos, the largest value, so min picks the end of the input.
  const std::size_t line_end = std::min(input.find('\n', line_start), input.size());
  require(line >= 1 && column <= line_end - line_start, "the column lies on the line");
}

void check_json_reader(std::string_view input) {
  std::string division;
  std::string version;
  std::uint64_t bytes = 0;
  // Pairs each member name with the local that receives its value, so the locals must outlive the
  // read. Two are text and one is a number, to exercise both kinds of value.
  const std::array<JsonField, 3> fields = {
      {{"division", &division}, {"version", &version}, {"bytes", &bytes}}};
  const auto read = read_json_struct(input, "Package", fields);
  if (!read) {
    check_json_position(input, read.error());
    return;
  }
  require(base::check_utf8(division).has_value() && base::check_utf8(version).has_value(),
          "strings read are UTF-8");
}

// Checks both directions. "TWF=" has stray bits after its two bytes "Ma", which encode as "TWE=",
// so a decoder that let it through would fail the comparison.
void check_base64(std::string_view input) {
  if (const auto decoded = base::decode_base64(input)) {
    require(base::encode_base64(*decoded) == input, "only canonical base64 decodes");
  }
  // Holds for any bytes, so it is checked whether or not the input was base64 itself.
  require(base::decode_base64(base::encode_base64(input)) == input, "encoding round-trips");
}

void check_semver(std::string_view input) {
  const auto version = parse_semver(input);
  if (!version) return;
  // Writing the parts back catches a parser that is too lenient: "01.2.3" taken as 1, 2 and 3
  // would come back as "1.2.3" and differ.
  std::string written = std::to_string(version->major) + "." + std::to_string(version->minor) +
                        "." + std::to_string(version->patch);
  // The signs are put back only with a part behind them, so an accepted "1.2.3-" would fail the
  // comparison too.
  if (!version->pre_release.empty()) written += "-" + version->pre_release;
  if (!version->build.empty()) written += "+" + version->build;
  require(written == input, "a parsed version is exactly its parts");
}

// An independent reading of UTF-8 by code point ranges, to compare the checker against: the number
// of bytes that form whole, valid characters from the start.
std::size_t valid_utf8_prefix(std::string_view bytes) {
  std::size_t index = 0;
  while (index < bytes.size()) {
    const auto lead = static_cast<std::uint8_t>(bytes[index]);
    // The leading bits give the length: 0xE2 shifted right by 4 is 0xE, so three bytes. A
    // continuation byte such as 0x80 matches no pattern and gives 0, which means it cannot start a
    // character.
    const std::size_t length = lead < 0x80           ? 1
                               : (lead >> 5) == 0x6  ? 2
                               : (lead >> 4) == 0xE  ? 3
                               : (lead >> 3) == 0x1E ? 4
                                                     : 0;
    if (length == 0 || index + length > bytes.size()) return index;
    // Keeps the payload bits of the first byte: 0x1F for two bytes, 0x0F for three, 0x07 for four.
    std::uint32_t code_point = length == 1 ? lead : lead & (0x7Fu >> length);
    for (std::size_t i = 1; i < length; ++i) {
      const auto byte = static_cast<std::uint8_t>(bytes[index + i]);
      if ((byte & 0xC0) != 0x80) return index;
      code_point = (code_point << 6) | (byte & 0x3Fu);
    }
    // The smallest code point that needs each length, indexed by length. It refuses overlong
    // forms: 0xC0 0x80 decodes to 0, which is below 0x80.
    static constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code_point < kSmallest[length] || code_point > 0x10FFFF ||
        (code_point >= 0xD800 && code_point <= 0xDFFF)) {
      // Returns the start of the bad character, not the byte within it that was wrong.
      return index;
    }
    index += length;
  }
  return index;
}

void check_utf8_against_reference(std::string_view input) {
  const auto checked = base::check_utf8(input);
  const std::size_t valid = valid_utf8_prefix(input);
  if (checked) {
    require(valid == input.size(), "valid UTF-8 agrees with the reference");
    return;
  }
  // Compares the index at the end of the fault text. For "ab" followed by 0xFF the first two bytes
  // are valid, so the text must end with "from index 2".
  require(checked.error().ends_with("from index " + std::to_string(valid)),
          "the fault index agrees with the reference");
}

void check_trim(std::string_view input) {
  const std::string_view trimmed = trim_unicode_white_space(input);
  // White space left at either end by the first pass would be removed by the second, and the two
  // results would differ.
  require(trimmed == trim_unicode_white_space(trimmed), "trimming is idempotent");
}

}  // namespace
}  // namespace morvex::core

// The results of the two minisign parsers are dropped: those calls look only for crashes and
// sanitizer reports.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  morvex::core::check_verify_release(input);
  morvex::core::check_json_reader(input);
  morvex::core::check_base64(input);
  morvex::core::check_semver(input);
  morvex::core::check_utf8_against_reference(input);
  morvex::core::check_trim(input);
  (void)morvex::core::parse_minisign_signature(input);
  (void)morvex::core::parse_minisign_public_key(input);
  return 0;
}
