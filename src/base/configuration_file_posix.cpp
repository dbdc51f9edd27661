/*
 * Reads a whole file into memory: open, check type and size on the open descriptor, then read to
 * the end. Checking the descriptor rather than the path means that the file judged is the file
 * read.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "base/configuration_file.h"
#include "base/unique_fd.h"

namespace morvex::base {

std::optional<std::string> read_configuration_file(const Path& path, std::uintmax_t max_bytes) {
  // Non-blocking, so that a setting naming a FIFO cannot hang the open.
  const base::UniqueFd fd(::open(path.text().c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return std::nullopt;
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
      static_cast<std::uintmax_t>(status.st_size) > max_bytes) {
    return std::nullopt;
  }
  std::string contents;
  std::array<char, 64 * 1024> buffer{};
  for (;;) {
    const ssize_t count = ::read(fd.get(), buffer.data(), buffer.size());
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return std::nullopt;
    if (count == 0) return contents;
    // The size was a snapshot and the file may have grown since, so the limit is applied again to
    // the bytes that arrive; exactly max_bytes still passes.
    if (contents.size() + static_cast<std::size_t>(count) > max_bytes) return std::nullopt;
    contents.append(buffer.data(), static_cast<std::size_t>(count));
  }
}

}  // namespace morvex::base
