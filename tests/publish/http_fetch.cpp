/*
 * Sends one request through a fresh libcurl handle, which follows no redirect by default, and
 * collects the body through Append. Status, announced length and five headers are read only after
 * a completed transfer; a failed one leaves status at 0.
 */
#include "http_fetch.h"

#include <curl/curl.h>

#include <memory>

namespace publishtest {

namespace {

// Returning the full byte count tells libcurl the data was taken; any other count would abort the
// transfer.
size_t Append(char* data, size_t size, size_t count, void* body) {
  static_cast<std::string*>(body)->append(data, size * count);
  return size * count;
}

std::string Header(CURL* handle, const char* name) {
  curl_header* header = nullptr;
  // Index 0 and request -1 pick the first such header of the last answer; a missing header gives
  // an empty string.
  if (curl_easy_header(handle, name, 0, CURLH_HEADER, -1, &header) != CURLHE_OK || !header) return "";
  return header->value;
}

}  // namespace

HttpAnswer Fetch(const std::string& url, const std::string& method, const std::vector<std::string>& headers) {
  HttpAnswer answer;
  const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), &curl_easy_cleanup);
  curl_slist* list = nullptr;
  for (const std::string& line : headers) list = curl_slist_append(list, line.c_str());
  const std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerList(list, &curl_slist_free_all);
  curl_easy_setopt(handle.get(), CURLOPT_URL, url.c_str());
  // An empty proxy overrides any proxy set in the environment, so requests go straight to the
  // given address.
  curl_easy_setopt(handle.get(), CURLOPT_PROXY, "");
  curl_easy_setopt(handle.get(), CURLOPT_NOBODY, method == "HEAD" ? 1L : 0L);
  curl_easy_setopt(handle.get(), CURLOPT_HTTPHEADER, headerList.get());
  curl_easy_setopt(handle.get(), CURLOPT_WRITEFUNCTION, &Append);
  curl_easy_setopt(handle.get(), CURLOPT_WRITEDATA, &answer.body);
  curl_easy_setopt(handle.get(), CURLOPT_TIMEOUT, 30L);
  if (curl_easy_perform(handle.get()) != CURLE_OK) return answer;
  curl_easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &answer.status);
  curl_off_t length = -1;
  curl_easy_getinfo(handle.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  answer.contentLength = length;
  answer.location = Header(handle.get(), "Location");
  answer.cacheControl = Header(handle.get(), "Cache-Control");
  answer.contentEncoding = Header(handle.get(), "Content-Encoding");
  answer.contentRange = Header(handle.get(), "Content-Range");
  answer.acceptRanges = Header(handle.get(), "Accept-Ranges");
  return answer;
}

}  // namespace publishtest
