// The window is a program of its own here, beside this one, so that the command-line modes start
// without loading GTK and WebKitGTK, about 170 libraries. This process becomes it: the process id,
// arguments and environment stay, so a caller waiting for the program waits for the window.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/product.h"
#include "host/window_launch.h"
#include "shell/shell_config.h"

namespace morvex::host {
namespace {

constexpr std::string_view kWindowProgramSuffix = "-window";

std::string own_path() {
  std::string path(4096, '\0');
  const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) return {};
  path.resize(static_cast<std::size_t>(length));
  return path;
}

}  // namespace

int open_window(char** argv) {
  const std::string self = own_path();
  std::string fault = "cannot find its own program file";
  if (!self.empty()) {
    const std::string window = self + std::string(kWindowProgramSuffix);
    ::execv(window.c_str(), argv);
    fault = "cannot run its window program " + window + " (" + std::strerror(errno) + ")";
  }
  std::fprintf(stderr, "%.*s could not start: %s\n", static_cast<int>(kProductName.size()),
               kProductName.data(), fault.c_str());
  return shell::kStartUpFailureStatus;
}

}  // namespace morvex::host
