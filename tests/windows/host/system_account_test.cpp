// The program's account check on Windows: the normal user that Wine runs as is not LocalSystem.
#include "host/deploy/system_account.h"

#include <windows.h>
// windows.h first: sddl.h depends on its types.
#include <sddl.h>

#include <gtest/gtest.h>

#include <string>

#include "base/local_memory_win32.h"
#include "base/wide_text_win32.h"
#include "base/process_user_win32.h"

namespace morvex::host {
namespace {

TEST(SystemAccount, TheSignedInUserIsNotTheSystemAccount) {
  const auto user = base::ProcessUser::of_this_process();
  ASSERT_TRUE(user.has_value()) << user.error();
  wchar_t* raw = nullptr;
  ASSERT_TRUE(::ConvertSidToStringSidW(user->sid(), &raw));
  const base::LocalMemory<wchar_t> sid(raw);
  // A person's account: a SID of the machine or domain, not a well-known one.
  EXPECT_EQ(base::to_utf8(sid.get()).rfind("S-1-5-21-", 0), 0u) << base::to_utf8(sid.get());
  EXPECT_FALSE(runs_as_system_account());
}

}  // namespace
}  // namespace morvex::host
