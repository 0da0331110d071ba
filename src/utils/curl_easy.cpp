#include "utils/curl_easy.h"

#include "utils/text.h"

namespace Utils {

int FollowRedirects(CURL* handle) {
  int options = 0;
  options |= curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  options |= curl_easy_setopt(handle, CURLOPT_MAXREDIRS, kMaxRedirects);
  return options;
}

std::string CurlErrorText(int code) {
  return ToWide(curl_easy_strerror(static_cast<CURLcode>(code)), kCodePageAnsi);
}

}  // namespace Utils
