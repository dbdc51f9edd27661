// --quiet: nothing at all reaches the terminal, from this program or from the setup programs it
// starts, which inherit its standard output and error.
#pragma once

namespace morvex::host {

// Points standard output and error at the null device, best effort.
void silence_standard_output();

}  // namespace morvex::host
