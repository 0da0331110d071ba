#include "download/win_downloader.h"

#include <chrono>
#include <cstdio>

#include "download/file_digest.h"
#include "download/narrow_forms.h"
#include "download/package_digest.h"
#include "download/package_verification.h"
#include "download/resume_record.h"
#include "download/service_choice.h"
#include "utils/url.h"

namespace {

struct Transfer {
  OwnedFile* file = nullptr;
  CWinDownloader::CBindCallback* bind = nullptr;
  uint64_t lastReported = 0;
  FollowingDigest* digest = nullptr;
  int64_t length = 0;  // bytes in the file
  CURL* handle = nullptr;
  bool hashing = false;
  TransferRateLimit* rate = nullptr;
  bool alsoBlake2b = false;        // a signature will be checked
  bool redirectRequired = false;   // several services: one that doesn't redirect names no package
  bool unredirected = false;       // ... and this one didn't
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
    long redirects = 0;
    curl_easy_getinfo(target->handle, CURLINFO_REDIRECT_COUNT, &redirects);
    if (target->redirectRequired && redirects == 0) {
      target->unredirected = true;
      return 0;
    }
    const auto expected = ExpectedDigestOfTransfer(target->handle);
    target->digest->Begin({target->file->Descriptor()}, {0}, expected ? expected->kind : DigestKind::kMd5,
                          target->alsoBlake2b);
    target->hashing = true;
  }
  // The block is written even when a stop ends the wait: the progress hook ends the transfer next.
  target->rate->Admit(length, target->bind->abort);
  if (!target->file->Write(data, length)) return 0;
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

CWinDownloader::CWinDownloader(DownloadCallback callback, DownloadOptions source, std::string targetPath,
                               TransferLimits limits)
    : callback_(std::move(callback)),
      targetPath_(std::move(targetPath)),
      services_(ServicesToAsk(std::move(source.services))),
      signing_(source.signatureKey),
      rate_(source.maxBytesPerSecond),
      limits_(limits),
      worker_([this] { Run(); }) {
  // Set once, before any run: a later Start must not change what a running transfer calls.
  bindCallback_.callback = callback_;
}

CWinDownloader::~CWinDownloader() {
  bindCallback_.abort = true;
  // A downloader that never started has no worker to wait for.
  worker_.Stop();
}

void CWinDownloader::Start() { worker_.Start(); }

std::string CWinDownloader::RequestAddress(const std::string& url) {
  if (url.rfind("file:///", 0) == 0) return url;
  return Utils::UrlEncodeWide(url);
}

void CWinDownloader::Run() {
  verifiedPackage_.Reset();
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
  wroteTarget_ = false;
  const int32_t result = Attempts(*narrowTarget);
  if (result == kOk) {
    callback_(DL_CODE_SUCCESS, 0.0, kSystemDownloadText);
    return;
  }
  // Nothing will ever resume the half-done or refused file, and setup must not find it: it goes
  // before the failure is told, and also when the owner is going away.
  if (wroteTarget_) remove(narrowTarget->c_str());
  // The owner is going away and has stopped listening.
  if (bindCallback_.abort || worker_.Stopping()) return;
  if (result == kSignatureRefusedCode) {
    ReportRefusedSignature(callback_, refusedSignature_);
    return;
  }
  callback_(DL_CODE_FAIL, static_cast<double>(result), kSystemDownloadText);
}


int32_t CWinDownloader::Attempts(const std::string& narrowTarget) {
  int32_t result = kOk;
  // The system's client resolves and fetches in one GET, so asking a service is fetching from it:
  // each attempt asks the services by the rule every downloader follows (ChooseService). A service
  // that answers without a redirect is stopped at its first byte, and fetched from only when no
  // service names a package.
  const auto fetchFrom = [&](size_t index, const std::string& narrowUrl, bool lastResort) -> std::optional<std::string> {
    if (services_.size() > 1) callback_(DL_CODE_SERVICE, static_cast<double>(index), services_[index]);
    bool unredirected = false;
    result = DownloadToFile(RequestAddress(services_[index]), narrowTarget, services_.size() > 1 && !lastResort,
                            unredirected);
    if (result == kOk) return lastResort ? narrowUrl : fetchedFrom_;
    if (unredirected) return narrowUrl;
    return std::nullopt;
  };
  // A refused signature is a verdict about the source, not a reason to ask another.
  const auto stopped = [&] { return bindCallback_.abort || worker_.Stopping() || result == kSignatureRefusedCode; };
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    const auto chosen = ChooseService(services_, serviceIndex_, fetchFrom, stopped);
    if (chosen) {
      serviceIndex_ = *chosen;
      return kOk;
    }
    if (result == kOk) result = kInternetError | CURLE_HTTP_RETURNED_ERROR;
    if (result == kSignatureRefusedCode) break;
    // Every failed attempt is followed by a pause, the last one too; a downloader being
    // destroyed does not wait for more attempts.
    if (bindCallback_.abort || !worker_.Pause(std::chrono::milliseconds(kAttemptPauseMs))) break;
  }
  return result;
}

int32_t CWinDownloader::DownloadToFile(const std::string& address, const std::string& narrowTarget,
                                      bool redirectRequired, bool& unredirected) {
  CurlEasy handle = Utils::NewCurlHandle();
  if (!handle) return kInternetError | CURLE_FAILED_INIT;
  // Each attempt writes a new file in place of whatever stands at the package's name, never
  // through a link planted there.
  OwnedFile file = OwnedFile::CreateEmpty(narrowTarget);
  if (!file.IsOpen()) return kInternetError | CURLE_WRITE_ERROR;
  wroteTarget_ = true;

  // The digest is taken while the file is written, so checking it costs no second read of the file.
  FollowingDigest digest;
  Transfer transfer{&file, &bindCallback_, 0, &digest, 0, handle.get(), false};
  transfer.rate = &rate_;
  transfer.alsoBlake2b = signing_.Required();
  transfer.redirectRequired = redirectRequired;
  curl_easy_setopt(handle.get(), CURLOPT_URL, address.c_str());
  Utils::FollowRedirects(handle.get());
  curl_easy_setopt(handle.get(), CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(handle.get(), CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  SetLowSpeedLimit(handle.get(), limits_.lowSpeedSeconds);
  // Under a speed limit, small blocks keep the pace even.
  curl_easy_setopt(handle.get(), CURLOPT_BUFFERSIZE,
                   TransferRateLimit::ReceiveBufferBytes(rate_.BytesPerSecond(), kReceiveBufferBytes));
  curl_easy_setopt(handle.get(), CURLOPT_WRITEFUNCTION, &WriteTarget);
  curl_easy_setopt(handle.get(), CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(handle.get(), CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(handle.get(), CURLOPT_XFERINFOFUNCTION, &ProgressHook);
  curl_easy_setopt(handle.get(), CURLOPT_XFERINFODATA, &transfer);
  const CURLcode code = curl_easy_perform(handle.get());
  if (code == CURLE_ABORTED_BY_CALLBACK) return kAbort;
  // A service that names no package failed like one that can't be reached.
  unredirected = transfer.unredirected;
  if (transfer.unredirected) return kInternetError | CURLE_HTTP_RETURNED_ERROR;
  if (code != CURLE_OK) return kInternetError | code;
  digest.Completed(0, transfer.length);
  const int32_t checked = CheckFile(handle.get(), file, narrowTarget, digest);
  // A close that reports a failure leaves the written bytes in doubt.
  if (!file.Close() && checked == kOk) {
    verifiedPackage_.Reset();
    return kInternetError | CURLE_WRITE_ERROR;
  }
  return checked;
}

int32_t CWinDownloader::CheckFile(CURL* handle, const OwnedFile& file, const std::string& narrowTarget,
                                  FollowingDigest& digest) {
  // A server that stated no length is taken at its word, as before.
  curl_off_t stated = -1;
  const int64_t length = file.Size();
  if (curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &stated) == CURLE_OK && stated >= 0 &&
      length != static_cast<int64_t>(stated)) {
    return kLengthMismatch;
  }
  char* effective = nullptr;
  curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &effective);
  const std::string realUrl = effective ? effective : "";
  // The digest worker only runs to its end when something will be compared with what it took.
  const bool hashed = ExpectedDigestOf(realUrl).has_value() || signing_.Required();
  const std::string taken = hashed ? digest.Finish() : std::string();
  const WrittenPackage written{narrowTarget, file.Identity(), length, realUrl, taken, digest.Blake2b512()};
  PackageVerification checked = VerifyPackage(written, signing_, limits_, &bindCallback_.abort);
  switch (checked.verdict) {
    case PackageVerdict::kStopped:
      return kAbort;
    case PackageVerdict::kNotTheWrittenFile:
    case PackageVerdict::kWrongDigest:
      return kDigestMismatch;
    case PackageVerdict::kSignatureRefused:
      refusedSignature_ = checked.signature;
      return kSignatureRefusedCode;
    case PackageVerdict::kUnchecked:
    case PackageVerdict::kVerified:
      break;
  }
  verifiedPackage_ = std::move(checked.file);
  fetchedFrom_ = realUrl;
  return kOk;
}

Utils::UniqueFd CWinDownloader::TakeVerifiedPackage() { return std::move(verifiedPackage_); }
