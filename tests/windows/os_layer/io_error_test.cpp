#include "base/io_error.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

namespace morvex::base {
namespace {

// The wording is the system's own and differs between Windows languages (and Wine); the shape
// does not: one message without line breaks, then the code.
TEST(IoErrorText, SystemMessageWithoutLineBreaksThenTheCode) {
  const struct {
    int code;
    const char* suffix;
  } cases[] = {
      {ERROR_FILE_NOT_FOUND, " (os error 2)"}, {ERROR_PATH_NOT_FOUND, " (os error 3)"},
      {ERROR_ACCESS_DENIED, " (os error 5)"},  {ERROR_FILE_EXISTS, " (os error 80)"},
      {ERROR_DISK_FULL, " (os error 112)"},
  };
  std::set<std::string> messages;
  for (const auto& c : cases) {
    const std::string text = io_error_text(c.code);
    ASSERT_TRUE(text.ends_with(c.suffix)) << text;
    const std::string message = text.substr(0, text.size() - std::string(c.suffix).size());
    EXPECT_TRUE(std::regex_match(message, std::regex("[^\r\n]+"))) << '"' << text << '"';
    EXPECT_NE(message, "unknown error");
    messages.insert(message);
  }
  EXPECT_EQ(messages.size(), std::size(cases));
}

TEST(IoErrorText, LastErrorUsesGetLastError) {
  ::SetLastError(ERROR_ACCESS_DENIED);
  const std::string text = last_io_error_text();
  EXPECT_EQ(text, io_error_text(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(text.ends_with(" (os error 5)")) << text;
  // A failure that left no code never reads as a success.
  ::SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(last_io_error_text(), "the system gave no reason (no error code)");
}

}  // namespace
}  // namespace morvex::base
