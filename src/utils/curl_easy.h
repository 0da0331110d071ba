#pragma once
// What every libcurl transfer of the installer shares: owning wrappers of easy handles and header
// lists, the text of a libcurl code, and the redirect rule.
#include <curl/curl.h>

#include <memory>
#include <string>

namespace Utils {

struct CurlEasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;

struct CurlListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlList = std::unique_ptr<curl_slist, CurlListDeleter>;

// A new easy handle with the settings every transfer of the installer shares (null when libcurl
// can't make one). Use it instead of curl_easy_init, and call ApplyTransferDefaults again after a
// curl_easy_reset.
CurlEasy NewCurlHandle();
// The proxy and the certificate authorities chosen at start-up (see transfer_settings.h). The OR
// of the option results, 0 when all took.
int ApplyTransferDefaults(CURL* handle);

// A link service, proxy or portal that redirects in a circle must end the transfer, not hold it
// for ever: past this many redirects libcurl fails with CURLE_TOO_MANY_REDIRECTS.
inline constexpr long kMaxRedirects = 10;

// Follow redirects, at most kMaxRedirects of them. The OR of the option results, 0 when both took.
int FollowRedirects(CURL* handle);

// libcurl's description of a code, as UTF-8 text.
std::string CurlErrorText(int code);

}  // namespace Utils
