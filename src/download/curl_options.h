#pragma once
// Options that the downloaders' libcurl requests share.
#include <curl/curl.h>

#include <string>

#include "utils/curl_easy.h"

using Utils::CurlEasy;
using Utils::CurlList;

// A write function for requests whose body is not wanted: every byte is accepted and dropped.
inline size_t DiscardBody(char*, size_t size, size_t count, void*) { return size * count; }

inline constexpr long kConnectTimeoutSeconds = 60;

// The options of a HEAD request that follows redirects: the address, no body (and whatever body
// comes is dropped), a 60-second connect time-out. The OR of the option results, 0 when all took.
inline int SetHeadOptions(CURL* handle, const std::string& url) {
  int options = 0;
  options |= curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  options |= Utils::FollowRedirects(handle);
  options |= curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
  options |= curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &DiscardBody);
  options |= curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  return options;
}
