// The installer with its catalog work replaced by an instant failure: the page's three catalog
// requests at start-up (each builds an HTTPS client and resolves the release server) are the
// program's own work, not the shell's. Beside the real installer, this shows what the shell
// itself costs against the minimal program.
#include "host/window/window_program.h"

int main() {
  const auto offline = [](auto&&...) -> std::unexpected<std::string> {
    return std::unexpected<std::string>("the benchmark has no release server");
  };
  return morvex::host::run_installer(
      morvex::host::ReleaseWork{.preview = offline, .install = offline});
}
