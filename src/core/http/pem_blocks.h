// The "-----BEGIN <label>-----" ... "-----END <label>-----" blocks of a PEM text.
#pragma once

#include <string_view>
#include <vector>

namespace morvex::core {

struct PemBlock {
  std::string_view label;
  std::string_view body;  // the lines between the BEGIN and END lines, line breaks included
};

// Every complete block of `text`, in order, in one pass. A BEGIN line and an END line start
// their own line; a line may end in CRLF. A block whose END line names another label, or that
// another BEGIN line interrupts, or that never ends, is left out; the next BEGIN line starts
// afresh.
std::vector<PemBlock> pem_blocks(std::string_view text);

}  // namespace morvex::core
