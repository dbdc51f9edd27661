#include "core/http/curl_runtime.h"

namespace morvex::core {

// Windows sockets raise no signal when the peer has gone away.
void ignore_broken_pipe_signal() {}

}  // namespace morvex::core
