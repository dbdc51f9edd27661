// Owning wrappers for libcurl handles.
#pragma once

#include <curl/curl.h>

#include "base/owned.h"

namespace morvex::core {

using CurlEasy = base::Owned<CURL, curl_easy_cleanup>;
using CurlMulti = base::Owned<CURLM, curl_multi_cleanup>;
using CurlHeaderList = base::Owned<curl_slist, curl_slist_free_all>;

}  // namespace morvex::core
