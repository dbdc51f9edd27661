/*
 * Prints the fault as one line on standard error.
 */
#include <cstdio>

#include "host/product.h"
#include "host/window/start_up_fault.h"

namespace morvex::host {

void report_start_up_fault(std::string_view diagnostic) {
  // A string_view need not end in a null character, so the precision bounds each text.
  std::fprintf(stderr, "%.*s could not start: %.*s\n", static_cast<int>(kProductName.size()),
               kProductName.data(), static_cast<int>(diagnostic.size()), diagnostic.data());
}

}  // namespace morvex::host
