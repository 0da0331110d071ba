/*
 * Turns a batch text into the collector's form body and posts it with libcurl. EncodeBatchBody
 * chains GzipCompress, Base64Encode and FormUrlEncode in that order, so the collector receives
 * URL-encoded Base64 of a gzip stream. post builds that body once and sends it on a new easy
 * handle. CollectBody gathers the answer's body only so it can go into the diagnostic when the
 * status isn't 200. A failure from zlib or from the transfer ends as a diagnostic line on standard
 * error and a false or nullopt result.
 */
#include "analytics/collector_post.h"

#include <curl/curl.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <cstdio>
#include <memory>

#include "analytics/diagnostics.h"
#include "utils/curl_easy.h"

namespace qz_analytics {

namespace {

// Output buffer for each deflate call. Each filled part is appended, so any input size works; this
// size only sets how many rounds a large batch takes.
constexpr size_t kDeflateChunk = 32768;
// Sent as the User-Agent header of every post.
constexpr char kUserAgent[] = "QzAnalytics CPP SDK 0.9";

// libcurl write callback. It appends each piece of the answer to the std::string given as
// CURLOPT_WRITEDATA and returns the full size, because any other return makes libcurl abort the
// transfer with a write error.
size_t CollectBody(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

}  // namespace

std::optional<std::string> GzipCompress(std::string_view bytes) {
  z_stream stream{};
  // Level 9 is zlib's strongest compression. Window bits 31 are 15 plus 16, which makes zlib write
  // a gzip header and trailer instead of a raw zlib stream. Memory level 8 is zlib's default.
  if (deflateInit2(&stream, 9, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    WriteDiagnostic("deflateInit2 failed while compressing.\n");
    return std::nullopt;
  }
  // zlib's input pointer isn't const, but deflate only reads through it.
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  std::string compressed;
  int result;
  do {
    char chunk[kDeflateChunk];
    stream.next_out = reinterpret_cast<Bytef*>(chunk);
    stream.avail_out = sizeof chunk;
    // Z_FINISH is passed from the first call on: the whole input is already present, so each round
    // only drains more output until deflate returns Z_STREAM_END.
    result = deflate(&stream, Z_FINISH);
    // Either code ends the compression: the stream is freed and no partial output is returned.
    if (result == Z_STREAM_ERROR || result == Z_BUF_ERROR) {
      WriteDiagnostic("Exception during zlib compression: (" + std::to_string(result) + ") " +
                      (stream.msg ? stream.msg : "") + "\n");
      deflateEnd(&stream);
      return std::nullopt;
    }
    // Only the part deflate filled is appended. For example, 100 bytes of output leave avail_out
    // at 32668, so 32768 - 32668 = 100 bytes go in.
    compressed.append(chunk, sizeof chunk - stream.avail_out);
  } while (result != Z_STREAM_END);
  deflateEnd(&stream);
  return compressed;
}

std::string Base64Encode(std::string_view bytes) {
  // Four characters for each started group of three bytes, plus one for the terminating zero that
  // EVP_EncodeBlock writes. For example, 5 bytes give 4 * 2 + 1 = 9; the resize then keeps the 8
  // characters it reported.
  std::string encoded(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int length =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                      reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  encoded.resize(length);
  return encoded;
}

std::string FormUrlEncode(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(bytes.size() * 3);
  for (const char c : bytes) {
    const unsigned char byte = static_cast<unsigned char>(c);
    // The unreserved set of URL encoding. The '+', '/' and '=' of Base64 text are outside it, so
    // they become %2B, %2F and %3D and come through the collector's form decoding unchanged.
    const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
                       byte == '-' || byte == '.' || byte == '_' || byte == '~';
    if (plain) {
      encoded += c;
    } else {
      encoded += '%';
      // High nibble first, then low: byte 0x2B gives '2' then 'B'.
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 0x0F];
    }
  }
  return encoded;
}

std::optional<std::string> EncodeBatchBody(std::string_view batch) {
  const auto compressed = GzipCompress(batch);
  if (!compressed) return std::nullopt;
  // Order matters here. The gzip stream is binary, so Base64 turns it into text, and URL encoding
  // then makes that text fit a form value.
  return "data_list=" + FormUrlEncode(Base64Encode(*compressed)) + "&gzip=1";
}

bool post(const std::string& collectorUrl, std::string_view batch, std::chrono::milliseconds timeout) {
  const auto body = EncodeBatchBody(batch);
  // No body means compression failed. Its diagnostic is already written, so no network attempt is
  // made.
  if (!body) return false;

  std::string failure;
  std::string response;
  long status = 0;
  // A new handle for each post, so no option set for an earlier post carries over.
  const Utils::CurlEasy curl = Utils::NewCurlHandle();
  if (!curl) {
    failure = "Couldn't initialize curl handle";
  } else {
    CURL* handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, collectorUrl.c_str());
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, CollectBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &response);
    curl_easy_setopt(handle, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
    // Keeps libcurl from using signals for its time-out; this matters when the post runs on a
    // thread other than the main one.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_POST, 1L);
    // libcurl doesn't copy POSTFIELDS, so the body must stay alive until perform returns, which it
    // does here. The explicit size spares libcurl a strlen.
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body->c_str());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE, static_cast<long>(body->size()));
    // A collector that moved must still receive the batch as a form post: without POSTREDIR,
    // libcurl turns the POST into a GET after a 301, 302 or 303, and the batch would be lost on
    // an answer that looks like success. A circle of redirects ends after kMaxRedirects.
    Utils::FollowRedirects(handle);
    curl_easy_setopt(handle, CURLOPT_POSTREDIR, static_cast<long>(CURL_REDIR_POST_ALL));
    const CURLcode code = curl_easy_perform(handle);
    if (code != CURLE_OK) {
      failure = curl_easy_strerror(code);
    } else {
      // Read only after a completed transfer. Otherwise status stays 0, so the check below can't
      // take a failed transfer for success.
      curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    }
  }
  // Any status other than 200, another 2xx included, is a failure. The diagnostic then carries the
  // collector's answer body, or libcurl's error text when the transfer itself failed.
  if (failure.empty() && status == 200) return true;
  WriteDiagnostic("QzAnalytics SDK send failed: " + (failure.empty() ? response : failure) + "\n");
  return false;
}

}  // namespace qz_analytics
