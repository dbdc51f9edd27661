#include "host/deploy/options.h"

namespace morvex::host {

SwitchStyle platform_switch_style() {
  return SwitchStyle::posix;
}

}  // namespace morvex::host
