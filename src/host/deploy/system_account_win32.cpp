#include <windows.h>

#include "host/deploy/system_account.h"
#include "base/process_user_win32.h"

namespace morvex::host {

// A token that cannot be read says nothing either way: the run goes on as the user it seems to be.
bool runs_as_system_account() {
  const auto user = base::ProcessUser::of_this_process();
  return user && ::IsWellKnownSid(user->sid(), WinLocalSystemSid);
}

}  // namespace morvex::host
