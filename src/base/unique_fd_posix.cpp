/*
 * Closes the old descriptor before storing the new one; negative means none.
 */
#include "base/unique_fd.h"

#include <unistd.h>

namespace morvex::base {

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

}  // namespace morvex::base
