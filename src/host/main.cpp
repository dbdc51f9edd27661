// The Morvex Installer. Without arguments it opens its window, whose every setting is a constant
// of the build; with arguments it runs a command-line mode and never creates the window.
#include "host/deploy/deploy.h"
#include "host/program_arguments.h"
#include "host/window_launch.h"

int main(int argc, char** argv) {
  const auto args = morvex::host::program_arguments(argc, argv);
  if (!args.empty()) {
    return morvex::host::run_deploy(args, morvex::host::platform_switch_style());
  }
  return morvex::host::open_window(argv);
}
