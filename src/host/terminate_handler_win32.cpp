// What an escaped exception prints before the program aborts. The static C++ library's own handler
// demangles the exception's type name, and its demangler alone is about 45 KB of the exe; the
// exception's message says what went wrong without it. This file is linked into the exe as an
// object, not from a library, so the linker takes this handler before it searches the C++ library.
#include <cstdio>
#include <cstdlib>
#include <exception>

namespace __gnu_cxx {

void __verbose_terminate_handler() {
  if (const auto escaped = std::current_exception()) {
    try {
      std::rethrow_exception(escaped);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "terminate called after throwing an exception\n  what():  %s\n",
                   error.what());
    } catch (...) {
      std::fputs("terminate called after throwing an exception\n", stderr);
    }
  } else {
    std::fputs("terminate called without an active exception\n", stderr);
  }
  std::abort();
}

}  // namespace __gnu_cxx
