#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include "base/local_memory_win32.h"
#include "base/wide_text_win32.h"
#include "host/program_arguments.h"

namespace morvex::host {

// The narrow argv is in the ANSI code page; the wide command line names every path.
std::vector<std::string> program_arguments(int, char**) {
  int count = 0;
  const base::LocalMemory<wchar_t*> wide(CommandLineToArgvW(GetCommandLineW(), &count));
  std::vector<std::string> arguments;
  if (wide.get() == nullptr) return arguments;
  for (int i = 1; i < count; ++i)
    arguments.push_back(base::to_utf8(wide.get()[i]));
  return arguments;
}

}  // namespace morvex::host
