// Tasks posted to the UI thread keep their order when one of them runs a modal loop, as a window
// move does: the tasks behind it and those posted meanwhile run inside that loop, in order.
#include "shell/win32/main_thread.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morvex::shell::win32 {
namespace {

// Runs the thread's messages until done() holds, as a modal loop or the main loop does.
template <class Done>
void pump_until(Done done) {
  MSG message{};
  while (!done() && GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

TEST(MainThread, TasksKeepTheirOrderThroughANestedMessageLoop) {
  ASSERT_TRUE(start_main_thread_queue());
  std::vector<std::string> ran;
  post_to_main([&] {
    ran.push_back("modal loop starts");
    post_to_main([&] { ran.push_back("posted during the loop"); });
    pump_until([&] { return ran.size() == 4; });
    ran.push_back("modal loop ends");
  });
  post_to_main([&] { ran.push_back("queued behind it 1"); });
  post_to_main([&] { ran.push_back("queued behind it 2"); });
  pump_until([&] { return ran.size() == 5; });
  EXPECT_EQ(ran, (std::vector<std::string>{"modal loop starts", "queued behind it 1",
                                           "queued behind it 2", "posted during the loop",
                                           "modal loop ends"}));
}

}  // namespace
}  // namespace morvex::shell::win32
