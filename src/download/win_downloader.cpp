#include "download/win_downloader.h"

#include <fcntl.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "download/file_digest.h"
#include "download/narrow_forms.h"
#include "download/package_digest.h"
#include "utils/sys_calls.h"
#include "utils/url.h"

namespace {

constexpr long kReceiveBufferBytes = 512 * 1024;

struct Transfer {
  int fd = -1;
  CWinDownloader::CBindCallback* bind = nullptr;
  uint64_t lastReported = 0;
  FollowingDigest* digest = nullptr;
  int64_t length = 0;  // bytes in the file
  CURL* handle = nullptr;
  std::string path;
  bool hashing = false;
};

// The digest the final address names, or nothing.
std::optional<ExpectedDigest> ExpectedDigestOfTransfer(CURL* handle) {
  char* effective = nullptr;
  curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &effective);
  return effective ? ExpectedDigestOf(effective) : std::nullopt;
}

size_t WriteTarget(char* data, size_t size, size_t count, void* transfer) {
  auto* target = static_cast<Transfer*>(transfer);
  const size_t length = size * count;
  // The kind of digest is known once the redirects have led to the final address, which is
  // before the first byte of the package arrives.
  if (!target->hashing) {
    const auto expected = ExpectedDigestOfTransfer(target->handle);
    target->digest->Begin({target->path}, {0}, expected ? expected->kind : DigestKind::kMd5);
    target->hashing = true;
  }
  if (!Utils::Sys::WriteAll(target->fd, data, length)) return 0;
  target->length += static_cast<int64_t>(length);
  target->digest->Grown(0, target->length);
  return length;
}

int ProgressHook(void* argument, curl_off_t total, curl_off_t received, curl_off_t, curl_off_t) {
  auto* transfer = static_cast<Transfer*>(argument);
  if (transfer->bind->abort) return 1;
  // libcurl also calls while nothing arrives; only new bytes are worth a notification.
  if (static_cast<uint64_t>(received) == transfer->lastReported) return 0;
  transfer->lastReported = static_cast<uint64_t>(received);
  return transfer->bind->OnProgress(static_cast<uint64_t>(received), static_cast<uint64_t>(total)) ==
                 CWinDownloader::kOk
             ? 0
             : 1;
}

}  // namespace

int32_t CWinDownloader::CBindCallback::OnProgress(uint64_t progress, uint64_t maximum) {
  if (abort) return kAbort;
  if (maximum == 0) return kOk;
  if (callback) callback(DL_CODE_PROGRESS, static_cast<double>(progress) / static_cast<double>(maximum), "");
  return kOk;
}

CWinDownloader::CWinDownloader(DownloadCallback callback, std::string url, std::string targetPath,
                               TransferLimits limits)
    : callback_(std::move(callback)), targetPath_(std::move(targetPath)), url_(std::move(url)), limits_(limits) {
  worker_.Start(this, "ABDEF", &CWinDownloader::WorkerFun);
}

CWinDownloader::~CWinDownloader() {
  bindCallback_.abort = true;
  // A worker that never ran is let go without running (Utils::Thread::Join).
  worker_.Join();
}

void CWinDownloader::Start() {
  // The worker is created once, so only the first call begins a run; the progress hook is left
  // alone while that run may be using it.
  if (started_.exchange(true)) return;
  bindCallback_.callback = callback_;
  if (worker_.HasHandle()) worker_.Resume();
}

std::string CWinDownloader::RequestAddress(const std::string& url) {
  if (url.rfind("file:///", 0) == 0) return url;
  return Utils::UrlEncodeWide(url);
}

bool CWinDownloader::PauseBetweenAttempts() {
  // A downloader being destroyed does not wait for more attempts.
  for (int waited = 0; waited < kAttemptPauseMs; waited += 50) {
    if (bindCallback_.abort) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return !bindCallback_.abort;
}

void CWinDownloader::WorkerFun(void* argument) { static_cast<CWinDownloader*>(argument)->Run(); }

void CWinDownloader::Run() {
  callback_(DL_CODE_START, 1.0, "");
  if (targetPath_.empty()) {
    callback_(DL_CODE_FAIL, 1.0, "");
    return;
  }
  const auto narrowTarget = NarrowPath(targetPath_);
  if (!narrowTarget) {
    callback_(DL_CODE_FAIL, static_cast<double>(kInternetError | CURLE_WRITE_ERROR), kSystemDownloadText);
    return;
  }
  const std::string address = RequestAddress(url_);
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    const int32_t result = DownloadToFile(address, *narrowTarget);
    if (result == kOk) {
      callback_(DL_CODE_SUCCESS, 0.0, kSystemDownloadText);
      return;
    }
    // The owner is going away and has stopped listening.
    if (bindCallback_.abort) return;
    if (!PauseBetweenAttempts()) return;
    if (attempt == kAttempts) {
      // What failed a check is not left where setup would find it.
      if (result == kLengthMismatch || result == kDigestMismatch) remove(narrowTarget->c_str());
      callback_(DL_CODE_FAIL, static_cast<double>(result), kSystemDownloadText);
      return;
    }
  }
}

int32_t CWinDownloader::DownloadToFile(const std::string& address, const std::string& narrowTarget) {
  CurlEasy handle = Utils::NewCurlHandle();
  if (!handle) return kInternetError | CURLE_FAILED_INIT;
  const int fd = Utils::Sys::Open(narrowTarget.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return kInternetError | CURLE_WRITE_ERROR;

  // The digest is taken while the file is written, so checking it costs no second read of the file.
  FollowingDigest digest;
  Transfer transfer{fd, &bindCallback_, 0, &digest, 0, handle.get(), narrowTarget, false};
  curl_easy_setopt(handle.get(), CURLOPT_URL, address.c_str());
  Utils::FollowRedirects(handle.get());
  curl_easy_setopt(handle.get(), CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(handle.get(), CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  SetLowSpeedLimit(handle.get(), limits_.lowSpeedSeconds);
  curl_easy_setopt(handle.get(), CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
  curl_easy_setopt(handle.get(), CURLOPT_WRITEFUNCTION, &WriteTarget);
  curl_easy_setopt(handle.get(), CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(handle.get(), CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(handle.get(), CURLOPT_XFERINFOFUNCTION, &ProgressHook);
  curl_easy_setopt(handle.get(), CURLOPT_XFERINFODATA, &transfer);
  CURLcode code = curl_easy_perform(handle.get());
  if (Utils::Sys::Close(fd) != 0 && code == CURLE_OK) code = CURLE_WRITE_ERROR;
  if (code == CURLE_ABORTED_BY_CALLBACK) return kAbort;
  if (code != CURLE_OK) return kInternetError | code;
  digest.Completed(0, transfer.length);
  return CheckFile(handle.get(), narrowTarget, digest);
}

int32_t CWinDownloader::CheckFile(CURL* handle, const std::string& narrowTarget, FollowingDigest& digest) {
  // A server that stated no length is taken at its word, as before.
  curl_off_t stated = -1;
  if (curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &stated) == CURLE_OK && stated >= 0 &&
      FileSize(narrowTarget) != static_cast<int64_t>(stated)) {
    return kLengthMismatch;
  }
  const auto expected = ExpectedDigestOfTransfer(handle);
  if (!expected) return kOk;
  // Compared as the single-stream downloader does; a file that can't be read fails.
  std::string actual = digest.Finish();
  if (actual.empty()) actual = FileDigest(narrowTarget, expected->kind);
  return DigestMatches(*expected, actual) ? kOk : kDigestMismatch;
}
