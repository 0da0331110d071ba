#include "download/signature_fetch.h"

#include <algorithm>

#include "download/accepted_signatures.h"
#include "download/signature_floor.h"
#include "download/signed_release.h"
#include "utils/log.h"
#include "utils/text.h"

namespace {

// Collects the body into a string; a body that grows past kMaxSignatureBytes ends the transfer
// (libcurl then fails it with CURLE_WRITE_ERROR).
size_t CollectBody(char* data, size_t size, size_t count, void* body) {
  auto* text = static_cast<std::string*>(body);
  const size_t length = size * count;
  if (length > kMaxSignatureBytes - text->size()) return 0;
  text->append(data, length);
  return length;
}

// Text from the network or a maker's comment, fit for one log line: control characters would
// break the line or forge another.
std::string Printable(std::string_view text) {
  std::string shown(text);
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return shown;
}

// A signature that verified is for this package only when its trusted comment names the package's
// file and a time of signing no older than the newest accepted one and the build's floor; then
// that time becomes the newest accepted. `detail` says what the comment named, for the log.
SignatureVerdict CheckSignedRelease(const std::string& signatureText, const std::string& packageUrl,
                                    std::string& detail) {
  const std::optional<PackageSignature> signature = ParsePackageSignature(signatureText);
  if (!signature) return SignatureVerdict::kMalformed;  // it verified, so it parses
  const std::optional<SignedRelease> release = ParseTrustedComment(signature->trustedComment);
  const std::string fileName = PackageFileName(packageUrl);
  const uint64_t newest = NewestAcceptedSignature();
  const uint64_t floor = SignatureNotBefore();
  const SignatureVerdict verdict = JudgeSignedRelease(release, fileName, floor, newest);
  if (!release) {
    detail = " (trusted comment \"" + Printable(signature->trustedComment) + "\")";
    return verdict;
  }
  detail = " (signed for \"" + Printable(release->fileName) + "\" at " + Utils::ToDecimal(release->timestamp) +
           "; the package is \"" + Printable(fileName) + "\", the newest accepted " + Utils::ToDecimal(newest) +
           ", the oldest taken " + Utils::ToDecimal(floor) + ")";
  if (verdict == SignatureVerdict::kValid) RecordAcceptedSignature(release->timestamp);
  return verdict;
}

}  // namespace

std::string SignatureUrlOf(const std::string& packageUrl) {
  std::string url = packageUrl;
  url.insert(std::min(url.find_first_of("?#"), url.size()), ".minisig");
  return url;
}

std::optional<std::string> FetchPackageSignature(const std::string& packageUrl, const TransferLimits& limits,
                                                 const std::atomic<bool>* stop) {
  if (stop && stop->load()) return std::nullopt;
  CurlEasy handle = Utils::NewCurlHandle();
  if (!handle) return std::nullopt;
  const std::string url = SignatureUrlOf(packageUrl);
  std::string body;
  CURL* h = handle.get();
  int options = 0;
  options |= curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  options |= Utils::FollowRedirects(h);
  options |= curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  options |= curl_easy_setopt(h, CURLOPT_TIMEOUT, limits.headSeconds);
  options |= SetLowSpeedLimit(h, limits.lowSpeedSeconds);
  options |= curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
  // A stated length over the cap is refused before any of the body comes.
  options |= curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxSignatureBytes));
  options |= curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &CollectBody);
  options |= curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
  options |= curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  options |= curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &AbortWhenStopped);
  options |= curl_easy_setopt(h, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(stop));
  if (options != 0) return std::nullopt;
  const CURLcode code = curl_easy_perform(h);
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  if (code != CURLE_OK) {
    Utils::LogFormat("signature %s: error:%d:%s\r\n", url.c_str(), static_cast<int>(code),
                     Utils::CurlErrorText(code).c_str());
    return std::nullopt;
  }
  // A redirect without a place to go ends the transfer without an error, but what came with it is
  // the redirect's own page, not the signature.
  if (status < 200 || status > 299) {
    Utils::LogFormat("signature %s: status %ld\r\n", url.c_str(), status);
    return std::nullopt;
  }
  return body;
}

SignatureVerdict CheckPackageSignature(const SignatureKey& key, const std::string& packageUrl, int packageFd,
                                       const std::string& blake2b512Hex, const TransferLimits& limits,
                                       const std::atomic<bool>* stop) {
  const std::optional<std::string> text = FetchPackageSignature(packageUrl, limits, stop);
  SignatureVerdict verdict =
      text ? VerifyPackageSignature(key, *text, packageFd, blake2b512Hex) : SignatureVerdict::kMissing;
  // Which release it is for counts only once the maker's key has vouched for the comment.
  std::string detail;
  if (verdict == SignatureVerdict::kValid) verdict = CheckSignedRelease(*text, packageUrl, detail);
  Utils::LogFormat("signature %s: %s%s\r\n", SignatureUrlOf(packageUrl).c_str(), SignatureVerdictName(verdict),
                   detail.c_str());
  return verdict;
}
