// Whether the program runs as the system's own account rather than as a person. The apps install
// per user, so an unattended run in that account would install for nobody.
#pragma once

namespace morvex::host {

// Windows: the process token's user is LocalSystem (S-1-5-18). Elsewhere: false.
bool runs_as_system_account();

}  // namespace morvex::host
