// The libcurl of the Windows build (scripts/windows-deps) keeps what proxy authentication as the
// signed-in user needs: SSPI with NTLM and Negotiate.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <utility>

namespace {

TEST(CurlFeatures, SingleSignOnToProxiesIsBuiltIn) {
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  ASSERT_NE(info, nullptr);
  for (const auto& [feature, name] :
       {std::pair{CURL_VERSION_SSPI, "SSPI"}, std::pair{CURL_VERSION_NTLM, "NTLM"},
        std::pair{CURL_VERSION_SPNEGO, "SPNEGO"}, std::pair{CURL_VERSION_KERBEROS5, "Kerberos"}}) {
    EXPECT_NE(info->features & feature, 0) << name;
  }
}

}  // namespace
