#include "core/http/curl_runtime.h"

#include <curl/curl.h>

#include <mutex>

namespace morvex::core {

bool prepare_curl_runtime() {
  static std::once_flag once;
  static bool ready = false;
  // curl_global_init is not thread-safe in every libcurl; once_flag makes the first call the only
  // one.
  std::call_once(once, [] {
    ignore_broken_pipe_signal();
    ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  });
  return ready;
}

}  // namespace morvex::core
