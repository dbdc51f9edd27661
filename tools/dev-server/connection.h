// One client connection: either TLS straight away, or a plain CONNECT request for the release
// origin followed by TLS inside the tunnel. Then HTTP/1.1 GET and HEAD requests for published files
// until the client closes, an error, or the server stops.
#pragma once

#include <openssl/ssl.h>

#include "base/unique_fd.h"
#include "tools/dev-server/release_origin.h"
#include "tools/dev-server/served_root.h"

namespace morvex::dev_server {

struct ServerContext {
  SSL_CTX* tls = nullptr;
  const ServedRoot* root = nullptr;
  const ReleaseOrigin* origin = nullptr;
};

void serve_connection(const base::UniqueFd& socket, const ServerContext& context);

}  // namespace morvex::dev_server
