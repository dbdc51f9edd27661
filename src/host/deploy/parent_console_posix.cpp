#include "host/deploy/parent_console.h"

namespace morvex::host {

// A program here keeps the standard streams it was started with.
void attach_parent_console() {}

}  // namespace morvex::host
