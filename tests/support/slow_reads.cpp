// Preloaded into the installer by a test: every read of a file under $MORVEX_SLOW_READS_UNDER
// first waits a while, as reads from a slow share do.
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

namespace {

using Read = ssize_t (*)(int, void*, size_t);
constexpr auto kWait = std::chrono::milliseconds(200);

bool under_slow_folder(int fd) {
  static const char* const folder = std::getenv("MORVEX_SLOW_READS_UNDER");
  if (folder == nullptr || *folder == '\0') return false;
  char target[PATH_MAX];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t length = ::readlink(link.c_str(), target, sizeof target);
  return length > 0 && std::string_view(target, static_cast<std::size_t>(length))
                           .starts_with(std::string(folder) + "/");
}

}  // namespace

extern "C" ssize_t read(int fd, void* buffer, size_t count) {
  static const auto real = reinterpret_cast<Read>(::dlsym(RTLD_NEXT, "read"));
  if (under_slow_folder(fd)) std::this_thread::sleep_for(kWait);
  return real(fd, buffer, count);
}
