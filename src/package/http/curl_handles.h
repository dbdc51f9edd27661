// Owning wrappers for libcurl handles.
#pragma once

#include <curl/curl.h>

#include <memory>

namespace morvex {

// Each deleter is an empty type, so the owning pointer need be no larger than a raw one;
// unique_ptr skips it for null.
struct CurlEasyCleanup {
  void operator()(CURL* easy) const noexcept { curl_easy_cleanup(easy); }
};
struct CurlMultiCleanup {
  void operator()(CURLM* multi) const noexcept { curl_multi_cleanup(multi); }
};
// Frees the whole chain, so the owner must hold its first node.
struct CurlSlistFree {
  void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};

using CurlEasy = std::unique_ptr<CURL, CurlEasyCleanup>;
using CurlMulti = std::unique_ptr<CURLM, CurlMultiCleanup>;
using CurlHeaderList = std::unique_ptr<curl_slist, CurlSlistFree>;

}  // namespace morvex
