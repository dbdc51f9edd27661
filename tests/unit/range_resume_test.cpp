/*
 * Checks the helpers that resume a partial download. A validator is chosen from the first
 * response, sent with the range request, and the Content-Range of the answer is then read for its
 * start or, if the range was refused, for the full length.
 */
#include "core/http/range_resume.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace morvex::core {
namespace {

TEST(RangeResume, ContentRangeStartIsTakenOnlyFromAWellFormedSingleRange) {
  // The whole value must match, including the case of "bytes" and the absence of trailing spaces.
  // The large case uses the highest last byte that a 64-bit length allows; a number of twenty
  // nines does not fit and is refused, not wrapped.
  const struct {
    const char* value;
    std::optional<std::uint64_t> start;
  } cases[] = {
      {"bytes 100-199/200", 100},
      {"bytes 0-0/1", 0},
      {"bytes 5-9/*", 5},
      {"bytes 18446744073709551614-18446744073709551614/18446744073709551615",
       18446744073709551614u},
      {"bytes 100-199/150", std::nullopt},  // ends past the length
      {"bytes 100-200/200", std::nullopt},  // its last byte is the length: one past the end
      {"bytes 100-99/200", std::nullopt},   // ends before it starts
      {"bytes */200", std::nullopt},        // the unsatisfiable form
      {"bytes 100-199/200 ", std::nullopt},
      {"bytes 100-/200", std::nullopt},
      {"Bytes 100-199/200", std::nullopt},
      {"items 100-199/200", std::nullopt},
      {"bytes -1-199/200", std::nullopt},
      {"bytes 99999999999999999999-1/2", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(content_range_start(c.value), c.start) << c.value;
  }
}

TEST(RangeResume, UnsatisfiedRangeLengthIsTakenOnlyFromTheStarForm) {
  // A length of 0 is a real answer and differs from no value. 18446744073709551615 is the largest
  // 64-bit number.
  const struct {
    const char* value;
    std::optional<std::uint64_t> length;
  } cases[] = {
      {"bytes */200", 200},
      {"bytes */0", 0},
      {"bytes */18446744073709551615", 18446744073709551615u},
      {"bytes */*", std::nullopt},
      {"bytes */", std::nullopt},
      {"bytes */200 ", std::nullopt},
      {"bytes */-1", std::nullopt},
      {"bytes 0-199/200", std::nullopt},
      {"Bytes */200", std::nullopt},
      {"bytes */99999999999999999999", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(unsatisfied_range_length(c.value), c.length) << c.value;
  }
}

TEST(RangeResume, ValidatorIsTheStrongEntityTagElseTheModificationDate) {
  const std::string date = "Mon, 14 Dec 2026 10:00:00 GMT";
  // An empty date counts as none. An entity tag without quotes is passed over like a weak one, so
  // the date is used where there is one.
  const struct {
    std::optional<std::string> etag;
    std::optional<std::string> last_modified;
    std::optional<std::string> validator;
  } cases[] = {
      {"\"abc\"", date, "\"abc\""},
      {"\"abc\"", std::nullopt, "\"abc\""},
      {"W/\"abc\"", date, date},  // weak tags cannot guard a range
      {"W/\"abc\"", std::nullopt, std::nullopt},
      {"abc", date, date},  // not a tag at all
      {std::nullopt, date, date},
      {std::nullopt, "", std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resume_validator(c.etag, c.last_modified), c.validator)
        << c.etag.value_or("-") << " / " << c.last_modified.value_or("-");
  }
}

TEST(RangeResume, RangeRequestAsksForTheRestOfTheSameVersion) {
  // Offsets count from 0, so with 123456 bytes on disk the next one is number 123456. If-Range
  // makes the server send the whole file when the version has changed, so parts of two versions
  // are not joined.
  EXPECT_EQ(range_request_headers(123456, "\"v1\""),
            (std::vector<std::string>{"Range: bytes=123456-", "If-Range: \"v1\""}));
}

}  // namespace
}  // namespace morvex::core
