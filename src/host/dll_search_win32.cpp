// An installer runs from the Downloads folder, where anyone can leave a DLL. So, before the
// program's own initialisers run, DLLs are looked for in System32 only. The DLLs the exe imports
// from outside the KnownDLLs are delay-loaded (cmake/MorvexDelayLoad.cmake): Windows loads them at
// their first call, which comes after this.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "host/product.h"
#include "shell/shell_config.h"

namespace {

struct RestrictDllSearch {
  RestrictDllSearch() {
    if (SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32) == 0) {
      // Not without it: any DLL the program loads from here on could be a planted one.
      std::fprintf(stderr, "%.*s could not start: cannot restrict where DLLs are loaded from\n",
                   static_cast<int>(morvex::host::kProductName.size()),
                   morvex::host::kProductName.data());
      std::_Exit(morvex::shell::kStartUpFailureStatus);
    }
  }
};

// 101 is the first priority left to programs: this runs before their other static initialisers.
[[gnu::init_priority(101)]] const RestrictDllSearch restrict_dll_search;

}  // namespace
