#pragma once
// One HTTP request as a cache or a downloader sends it, redirects not followed, and the parts of
// the answer that say how it may be cached and resumed.
#include <cstdint>
#include <string>
#include <vector>

namespace publishtest {

struct HttpAnswer {
  long status = 0;  // 0 when the request failed
  std::string location;
  std::string cacheControl;
  std::string contentEncoding;
  std::string contentRange;
  std::string acceptRanges;
  int64_t contentLength = -1;
  std::string body;
};

// `method` is "GET" or "HEAD"; `headers` are whole header lines ("Range: bytes=0-9").
HttpAnswer Fetch(const std::string& url, const std::string& method = "GET",
                 const std::vector<std::string>& headers = {});

}  // namespace publishtest
