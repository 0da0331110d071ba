#include "download/curl_downloader.h"

#include <chrono>

#include "download/formatted_text.h"
#include "download/narrow_forms.h"
#include "download/package_verification.h"
#include "download/resume_record.h"
#include "utils/log.h"

CCurlDownloader::CCurlDownloader(DownloadCallback callback, DownloadOptions source, std::string targetPath,
                                 TransferLimits limits)
    : callback_(std::move(callback)),
      targetPath_(std::move(targetPath)),
      severalServices_(source.services.size() > 1),
      signing_(source.signatureKey),
      limits_(limits),
      client_(std::move(source), targetPath_, this, &CCurlDownloader::ForwardProgress, limits),
      worker_([this] { dlThreadFun(); }) {
  // What an earlier installer left is resumed or thrown away once the run knows what it fetches.
  client_.KeepPartAcrossRuns();
}

CCurlDownloader::~CCurlDownloader() {
  client_.RequestStop();
  worker_.Stop();
}

void CCurlDownloader::Start() { worker_.Start(); }

void CCurlDownloader::ForwardProgress(void* self, double speed, double percent) {
  auto* downloader = static_cast<CCurlDownloader*>(self);
  if (speed > 0.0 && percent <= 100.0) downloader->callback_(DL_CODE_PROGRESS, percent / 100.0, "");
}

Utils::UniqueFd CCurlDownloader::TakeVerifiedPackage() { return std::move(verifiedPackage_); }

void CCurlDownloader::dlThreadFun() {
  verifiedPackage_.Reset();
  callback_(DL_CODE_START, 1.0, "");
  if (!restart_.BeginRun()) {
    // A new run asks the service again: the package may have changed since the last one.
    client_.ForgetResolution();
    reportedResolution_.clear();
  }
  if (targetPath_.empty()) {
    callback_(DL_CODE_FAIL, 1.0, "");
    return;
  }
  int budget = kRetryBudget;
  int32_t result = client_.Start();
  ReportService();
  while (result != 0) {
    // The owner is going away and has stopped listening: nothing more is reported.
    if (worker_.Stopping()) return;
    budget -= result == CURLE_PARTIAL_FILE ? 1 : 2;
    // A path without a narrow form fails the same way every time.
    if (result == CurlClient::kNarrowFormFailed) budget = 0;
    if (budget <= 0) {
      // Bytes that only the line failed to complete are kept for the user's retry or the next run.
      if (!KeepsPartsAfter(result)) client_.DiscardPart();
      callback_(DL_CODE_FAIL, static_cast<double>(result), kLibCurlText);
      return;
    }
    Utils::LogText(FormatText("CurlDownLoader Code=%d", result));
    // The line to this host or the host itself failed: the next service may name a mirror, and
    // the bytes on disk go on from there when it names the same package.
    if (KeepsPartsAfter(result)) client_.MoveToNextService();
    if (!worker_.Pause(std::chrono::milliseconds(kRetryPauseMs))) return;
    result = client_.Start();
    ReportService();
  }
  VerifyAndReport();
}

// The download service names the package's digest in the final address (…/<digest>/<file name>).
void CCurlDownloader::VerifyAndReport() {
  const std::string narrowTarget = NarrowPath(targetPath_).value_or(std::string());
  const WrittenPackage written{narrowTarget,
                               client_.CompletedFileIdentity(),
                               static_cast<int64_t>(client_.FileLength()),
                               client_.RealUrl(),
                               client_.CompletedFileDigest(),
                               client_.CompletedFileBlake2b()};
  PackageVerification checked = VerifyPackage(written, signing_, limits_, &worker_.StopFlag());
  switch (checked.verdict) {
    case PackageVerdict::kStopped:
      return;
    case PackageVerdict::kUnchecked:
      callback_(DL_CODE_VERIFY, 0.0, "curl获取url-md5失败");
      break;
    case PackageVerdict::kNotTheWrittenFile:
    case PackageVerdict::kWrongDigest:
      callback_(DL_CODE_VERIFY, 0.0, "curl文件md5校验失败");
      remove(narrowTarget.c_str());
      ReportFailedCheck(0.0);
      return;
    case PackageVerdict::kSignatureRefused:
      // Whoever answered may have made the package: it is neither kept nor fetched again.
      remove(narrowTarget.c_str());
      ReportRefusedSignature(callback_, checked.signature);
      return;
    case PackageVerdict::kVerified:
      break;
  }
  verifiedPackage_ = std::move(checked.file);
  callback_(DL_CODE_SUCCESS, 0.0, kLibCurlText);
}

void CCurlDownloader::ReportService() {
  if (!severalServices_ || client_.RealUrl().empty() || client_.RealUrl() == reportedResolution_) return;
  reportedResolution_ = client_.RealUrl();
  callback_(DL_CODE_SERVICE, static_cast<double>(client_.ServiceIndex()), client_.Service());
}

void CCurlDownloader::ReportFailedCheck(double value) {
  callback_(restart_.Fail() ? DL_CODE_RETRY : DL_CODE_FAIL, value, kLibCurlText);
}
