/*
 * Refuses a secret-key file whose mode grants the group or others any permission; stat follows
 * symbolic links, so the file they lead to is judged.
 */
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/morvex-release/key_file_access.h"

namespace morvex::release_tool {

std::expected<void, std::string> check_key_file_is_private(const std::filesystem::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    // Saved first, because building the message may change errno.
    const int error = errno;
    return std::unexpected("Cannot read the secret key: cannot read " + path.string() + ": " +
                           std::strerror(error) + " (os error " + std::to_string(error) + ")");
  }
  // Keeps the nine permission bits: 0600 & 077 is 0 and passes, 0640 & 077 is 040 and is refused.
  const unsigned mode = status.st_mode & 0777;
  if ((mode & 077) == 0) return {};
  char octal[8];
  std::snprintf(octal, sizeof octal, "%04o", mode);
  return std::unexpected(path.string() + ": The secret key is open to other users (permissions " +
                         octal + "). Run chmod 600 " + path.string() + " and try again.");
}

}  // namespace morvex::release_tool
