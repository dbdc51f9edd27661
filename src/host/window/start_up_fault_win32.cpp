/*
 * Reports the fault on standard error first and then in a dialog, returning only when the user has
 * dismissed it.
 */
#include <windows.h>

#include <cstdio>
#include <string>

#include "base/wide_text_win32.h"
#include "host/product.h"
#include "host/window/start_up_fault.h"

namespace morvex::host {

void report_start_up_fault(std::string_view diagnostic) {
  const std::string product(kProductName);
  std::fprintf(stderr, "%s could not start: %.*s\n", product.c_str(),
               static_cast<int>(diagnostic.size()), diagnostic.data());
  // Flushed now because the dialog blocks; a null argument flushes every open output stream.
  std::fflush(nullptr);
  const std::string text = product + " could not start.\n\n" + std::string(diagnostic);
  MessageBoxW(nullptr, base::to_wide(text).c_str(), base::to_wide(product).c_str(),
              MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace morvex::host
