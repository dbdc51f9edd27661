// Loaded into the program under test with LD_PRELOAD: just before the first rename of a file whose
// name begins with $MORVEX_SWAP_PREFIX, moves the file at $MORVEX_SWAP_FROM into its place, as
// another process could between the program's last check of the file and its rename.
#include <dlfcn.h>
#include <fcntl.h>

#include <cstdlib>
#include <cstring>

namespace {

using Renameat = int (*)(int, const char*, int, const char*);

Renameat real_renameat() {
  return reinterpret_cast<Renameat>(::dlsym(RTLD_NEXT, "renameat"));
}

void swap_before(int folder, const char* name) {
  static bool swapped = false;
  const char* prefix = std::getenv("MORVEX_SWAP_PREFIX");
  const char* impostor = std::getenv("MORVEX_SWAP_FROM");
  if (swapped || prefix == nullptr || impostor == nullptr) return;
  const char* slash = std::strrchr(name, '/');
  const char* base = slash == nullptr ? name : slash + 1;
  if (std::strncmp(base, prefix, std::strlen(prefix)) != 0) return;
  swapped = true;
  real_renameat()(AT_FDCWD, impostor, folder, name);
}

}  // namespace

extern "C" int rename(const char* from, const char* to) {
  swap_before(AT_FDCWD, from);
  return real_renameat()(AT_FDCWD, from, AT_FDCWD, to);
}

extern "C" int renameat(int from_folder, const char* from, int to_folder, const char* to) {
  swap_before(from_folder, from);
  return real_renameat()(from_folder, from, to_folder, to);
}
