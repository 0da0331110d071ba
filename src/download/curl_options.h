#pragma once
// Options that the downloaders' libcurl requests share.
#include <curl/curl.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "download/part_ranges.h"
#include "utils/curl_easy.h"

using Utils::CurlEasy;
using Utils::CurlList;

// A write function for requests whose body is not wanted: every byte is accepted and dropped.
inline size_t DiscardBody(char*, size_t size, size_t count, void*) { return size * count; }

inline constexpr long kConnectTimeoutSeconds = 60;

// The receive blocks of a package transfer: large ones keep the write calls few (libcurl's default
// is 16 KiB). Under a speed limit they are made smaller (TransferRateLimit::ReceiveBufferBytes).
inline constexpr long kReceiveBufferBytes = 512 * 1024;

// How long a transfer may go without progress before it counts as failed. A server that accepts
// the connection and then says nothing must not hold a download (and everything that waits for
// it) for ever. Tests shorten these; the product keeps the defaults.
struct TransferLimits {
  long headSeconds = 30;         // the whole of one HEAD request
  long lowSpeedSeconds = 30;     // a GET that receives under 1 byte per second this long fails
  long partLowSpeedSeconds = 5;  // the same for one byte range of the multi-part downloader
};

// A GET slower than this many bytes per second for the low-speed time fails.
inline constexpr long kLowSpeedBytesPerSecond = 1;

// libcurl's transfer-information callback for requests that only need to be stoppable: a set
// flag (clientp) aborts the transfer.
inline int AbortWhenStopped(void* stop, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return stop && static_cast<const std::atomic<bool>*>(stop)->load() ? 1 : 0;
}

// The options of a HEAD request that follows redirects: the address, no body (and whatever body
// comes is dropped), a 60-second connect time-out, an overall limit, and a stop flag (may be
// null) that ends it at once. The OR of the option results, 0 when all took.
inline int SetHeadOptions(CURL* handle, const std::string& url, long limitSeconds, const std::atomic<bool>* stop) {
  int options = 0;
  options |= curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  options |= Utils::FollowRedirects(handle);
  options |= curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
  options |= curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &DiscardBody);
  options |= curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  options |= curl_easy_setopt(handle, CURLOPT_TIMEOUT, limitSeconds);
  options |= curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  options |= curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &AbortWhenStopped);
  options |= curl_easy_setopt(handle, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(stop));
  return options;
}

// The low-speed limit of a GET: under kLowSpeedBytesPerSecond for `seconds` ends it with
// CURLE_OPERATION_TIMEDOUT, which the caller's retry path handles like any other failure.
inline int SetLowSpeedLimit(CURL* handle, long seconds) {
  int options = 0;
  options |= curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedBytesPerSecond);
  options |= curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, seconds);
  return options;
}

// Whether the answer now arriving on `handle` carries the bytes that were asked for (see
// RangeAnswerFits), judged by the status and the Content-Range of the last response after any
// redirects. Call it from the write function, once the headers are in.
inline bool AnswerFitsRange(CURL* handle, int64_t first, int64_t last, int64_t fileLength) {
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  curl_header* header = nullptr;
  const bool stated = curl_easy_header(handle, "Content-Range", 0, CURLH_HEADER, -1, &header) == CURLHE_OK;
  return RangeAnswerFits(status, stated ? header->value : nullptr, first, last, fileLength);
}
