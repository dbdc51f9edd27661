#include "host/deploy/system_account.h"

namespace morvex::host {

// Root is a person's account here too: apps install into root's own home like any user's.
bool runs_as_system_account() {
  return false;
}

}  // namespace morvex::host
