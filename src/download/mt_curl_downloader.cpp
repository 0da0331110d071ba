#include "download/mt_curl_downloader.h"

#include <algorithm>
#include <chrono>
#include <ctime>

#include "download/formatted_text.h"
#include "download/narrow_forms.h"
#include "download/package_verification.h"
#include "download/part_files.h"
#include "download/part_ranges.h"
#include "download/service_choice.h"
#include "utils/log.h"
#include "utils/text.h"

CMTCurlDownloader::DownloadPartNode::~DownloadPartNode() {
  if (worker) worker->Join();
}

CMTCurlDownloader::CMTCurlDownloader(DownloadCallback callback, DownloadOptions source, std::string targetPath,
                                     bool curlReady, TransferLimits limits)
    : callback_(std::move(callback)),
      targetPath_(std::move(targetPath)),
      services_(ServicesToAsk(std::move(source.services))),
      signing_(source.signatureKey),
      rate_(source.maxBytesPerSecond),
      narrowTarget_(NarrowPath(targetPath_)),
      curlReady_(curlReady),
      limits_(limits),
      worker_([this] { Start_Down(); }) {
  // A path without a narrow form names no file here; the run reports that. Part files an earlier
  // installer left are resumed or thrown away once the run knows what it fetches.
  if (narrowTarget_) {
    remove(narrowTarget_->c_str());
    kept_.emplace(*narrowTarget_);
  }
}

CMTCurlDownloader::~CMTCurlDownloader() {
  worker_.Stop();
  // A run stopped half-way keeps its part files and their record: the next run resumes them.
  FreeParts();
}

void CMTCurlDownloader::Start() { worker_.Start(); }

void CMTCurlDownloader::Start_Down() {
  verifiedPackage_.Reset();
  callback_(DL_CODE_START, 1.0, "");
  Utils::LogText("start download");
  if (!narrowTarget_ || !AnyServiceHasNarrowForm(services_)) {
    callback_(DL_CODE_FAIL, 0.0, kLibCurlText);
    return;
  }

  remove(narrowTarget_->c_str());
  if (!restart_.BeginRun()) {
    // A new run asks the service again: the package may have changed since the last one.
    realUrl_.clear();
    fileLength_ = -1;
    lastPercent_ = 0.0;
    adoptedKeptParts_ = false;
  }

  if (realUrl_.empty() || fileLength_ < kMinimumFileLength) {
    // Part files kept from an earlier run stay when only the service could not be reached; the
    // next resolution decides about them.
    if (!ResolveThroughServices()) {
      if (worker_.Stopping()) return;
      callback_(DL_CODE_FAIL, 0.0, kLibCurlText);
      return;
    }
    AdoptOrDiscardKeptParts();
  }
  CreateParts();
  LaunchParts();
  waitForFinishThreadFun();
}

// The services are asked in order (ChooseService), a file below the minimum length counting as none.
bool CMTCurlDownloader::ResolveThroughServices() {
  const auto resolveAt = [this](size_t, const std::string& narrowUrl, bool) -> std::optional<std::string> {
    if (!getRealDownloadUrl(narrowUrl)) return std::nullopt;
    return realUrl_;
  };
  const auto chosen = ChooseService(services_, serviceIndex_, resolveAt, [this] { return worker_.Stopping(); });
  if (!chosen) return false;
  serviceIndex_ = *chosen;
  if (services_.size() > 1) callback_(DL_CODE_SERVICE, static_cast<double>(serviceIndex_), services_[serviceIndex_]);
  return true;
}

bool CMTCurlDownloader::getRealDownloadUrl(const std::string& narrowUrl) {
  realUrl_.clear();
  expectedDigest_.reset();
  fileLength_ = 0;
  if (!curlReady_) return false;

  CurlEasy handle = Utils::NewCurlHandle();
  if (!handle) return false;
  CurlList headers(curl_slist_append(nullptr, "Connection: keep-alive"));
  curl_easy_setopt(handle.get(), CURLOPT_HTTPHEADER, headers.get());
  // Certificates are checked as libcurl does by default: a package from a host whose certificate
  // does not verify is not downloaded.
  if (SetHeadOptions(handle.get(), narrowUrl, limits_.headSeconds, &worker_.StopFlag()) != 0) return false;
  if (curl_easy_perform(handle.get()) != CURLE_OK) return false;

  char* effective = nullptr;
  if (curl_easy_getinfo(handle.get(), CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective && *effective) {
    realUrl_ = effective;
    Utils::LogText(FormatText("Download File real url %s", realUrl_.c_str()));
    expectedDigest_ = ExpectedDigestOf(realUrl_);
  }
  curl_off_t length = -1;
  long status = 0;
  if (curl_easy_getinfo(handle.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
      curl_easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status >= 200 && status <= 399) {
    fileLength_ = length;
    Utils::LogText(FormatText("Download File Length %lld", static_cast<long long>(fileLength_)));
  }
  return !realUrl_.empty() && fileLength_ >= kMinimumFileLength;
}

void CMTCurlDownloader::AdoptOrDiscardKeptParts() {
  const ResumeRecord wanted{kByteRangesLayout, realUrl_, fileLength_};
  // Bytes from an earlier run are trusted only where the digest will check the whole file.
  const bool verifiable = expectedDigest_.has_value();
  adoptedKeptParts_ = verifiable && PartFilesFitTheirRanges(*narrowTarget_, fileLength_) && kept_->Matches(wanted);
  if (!adoptedKeptParts_) kept_->StartFresh(wanted, verifiable);
}

void CMTCurlDownloader::CreateParts() {
  const std::vector<PartRange> ranges = SplitIntoParts(fileLength_);
  std::vector<int> files;
  std::vector<int64_t> existing;
  for (size_t i = 0; i < ranges.size(); ++i) {
    auto part = std::make_unique<DownloadPartNode>();
    part->partPath = PartFilePath(*narrowTarget_, i);
    // What the part holds is read from the file it will append to: anything that stood at the
    // path in its place was replaced by an empty file.
    part->file = OwnedFile::OpenToAppend(part->partPath);
    const int64_t held = part->file.IsOpen() ? std::max<int64_t>(0, part->file.Size()) : 0;
    part->downloaded = held;
    part->first = ranges[i].first;
    part->start = ranges[i].first + held;
    part->end = ranges[i].last;
    part->handle = Utils::NewCurlHandle();
    part->url = realUrl_;
    part->owner = this;
    part->index = i;
    if (!part->file.IsOpen()) {
      part->status = kPartFileFailed;
    } else if (part->start > part->end) {
      part->status = kPartComplete;
    } else {
      part->status = kPartPending;
    }
    files.push_back(part->file.Descriptor());
    existing.push_back(held);
    parts_.push_back(std::move(part));
  }
  // The digest of the merged file is taken from the parts in order while they arrive, beginning
  // with the bytes an earlier run left, through the parts' own files.
  mergedDigest_.Begin(files, existing, expectedDigest_ ? expectedDigest_->kind : DigestKind::kMd5, signing_.Required());
  for (const auto& part : parts_) {
    if (part->status != kPartComplete) continue;
    part->file.Close();
    mergedDigest_.Completed(part->index, part->downloaded);
  }
}

void CMTCurlDownloader::LaunchParts() {
  for (auto& part : parts_) {
    if (part->status != kPartPending) continue;
    ++activeParts_;
    part->worker = std::make_unique<Utils::Thread>();
    part->worker->Start(part.get(), "", &CMTCurlDownloader::downloadThreadFun);
    if (!part->worker->Resume()) --activeParts_;
    if (!worker_.Pause(std::chrono::milliseconds(kPartStartGapMs))) break;
  }
}

void CMTCurlDownloader::downloadThreadFun(void* argument) {
  auto* part = static_cast<DownloadPartNode*>(argument);
  DownloadRunWorker& run = part->owner->worker_;
  int budget = kRetryBudget;
  int32_t result = downloadExe(part);
  while (result != 0 && budget > 0 && !run.Stopping()) {
    budget -= result == CURLE_PARTIAL_FILE ? 1 : 2;
    Utils::LogText(FormatText("CurlDownLoader Code=%d", result));
    if (!run.Pause(std::chrono::milliseconds(kRetryPauseMs))) break;
    result = downloadExe(part);
  }
  part->file.Close();
  if (part->status == kPartComplete) part->owner->mergedDigest_.Completed(part->index, part->downloaded);
  --part->owner->activeParts_;
}

int32_t CMTCurlDownloader::downloadExe(DownloadPartNode* part) {
  // An attempt that received the part's last byte and then failed on more than the range left
  // the part complete: there is nothing left to ask for.
  if (part->start > part->end) {
    part->status = part->file.Close() ? kPartComplete : CURLE_WRITE_ERROR;
    return part->status;
  }
  char range[64];
  snprintf(range, sizeof range, "%lld-%lld", static_cast<long long>(part->start), static_cast<long long>(part->end));
  CURL* handle = part->handle.get();
  int options = 0;
  // The handle was reset after its previous attempt.
  options |= Utils::ApplyTransferDefaults(handle);
  options |= curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  options |= curl_easy_setopt(handle, CURLOPT_URL, part->url.c_str());
  options |= curl_easy_setopt(handle, CURLOPT_TIMEOUT, 0L);
  options |= Utils::FollowRedirects(handle);
  options |= curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &CMTCurlDownloader::WritePart);
  options |= curl_easy_setopt(handle, CURLOPT_WRITEDATA, part);
  options |= curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  options |= curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &CMTCurlDownloader::ProgressCallback);
  options |= curl_easy_setopt(handle, CURLOPT_XFERINFODATA, part->owner);
  options |= curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
  options |= curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  // A part gives up sooner than a single transfer would: the restart resumes what it holds.
  options |= SetLowSpeedLimit(handle, part->owner->limits_.partLowSpeedSeconds);
  options |= curl_easy_setopt(handle, CURLOPT_RANGE, range);
  if (options != 0) return options;
  // Under a speed limit, small blocks keep the pace even.
  const int64_t rate = part->owner->rate_.BytesPerSecond();
  curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, TransferRateLimit::ReceiveBufferBytes(rate, kReceiveBufferBytes));

  part->attemptStart = part->start;
  part->answerChecked = false;
  part->answerRefused = false;
  int32_t code = curl_easy_perform(handle);
  if (code != CURLE_OK) {
    Utils::LogText(FormatText("error:%d:%s", code, Utils::CurlErrorText(code).c_str()));
  } else {
    Utils::LogText("curl_easy_cleanup");
  }
  curl_easy_reset(handle);
  // A range answer that ends early (a 206 whose Content-Range stops short, or a clean close
  // before the range's end) leaves bytes missing: the part is not complete.
  if (code == CURLE_OK && part->start <= part->end) code = CURLE_PARTIAL_FILE;
  if (code == CURLE_OK && !part->file.Close()) code = CURLE_WRITE_ERROR;
  part->status = code;
  return code;
}

size_t CMTCurlDownloader::WritePart(char* data, size_t size, size_t count, void* argument) {
  auto* part = static_cast<DownloadPartNode*>(argument);
  if (!part || !part->file.IsOpen()) return 0;
  // The bytes are only this part's when the answer begins where the part asked, and is of this
  // file. A whole-file answer is refused too unless the range begins at the file's first byte:
  // written at this part's offset, its bytes would corrupt the merged file.
  if (!part->answerChecked) {
    part->answerChecked = true;
    part->answerRefused = !AnswerFitsRange(part->handle.get(), part->attemptStart, part->end, part->owner->fileLength_);
  }
  if (part->answerRefused) return 0;
  // Bytes past the range are never written; returning fewer than offered ends the attempt, so a
  // server that sends more than was asked for fails it.
  const size_t wanted = BytesWithinRange(part->start, part->end, size * count);
  // Both ranges share one limit. The block is written even when a stop ends the wait: the progress
  // callback ends the transfer right after.
  part->owner->rate_.Admit(wanted, part->owner->worker_.StopFlag());
  const size_t written = wanted != 0 && part->file.Write(data, wanted) ? wanted : 0;
  part->start += static_cast<int64_t>(written);
  part->downloaded += static_cast<int64_t>(written);
  part->owner->mergedDigest_.Grown(part->index, part->downloaded);
  return written;
}

int CMTCurlDownloader::ProgressCallback(void* argument, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* self = static_cast<CMTCurlDownloader*>(argument);
  // The downloader is going away: every part ends now.
  if (self->worker_.Stopping()) return 1;
  std::lock_guard lock(self->progressLock_);
  const int64_t now = time(nullptr);
  if (now < self->lastProgressTime_ + 1) return 0;
  self->lastProgressTime_ = now;

  double percent = 0.0;
  if (self->fileLength_ >= kMinimumFileLength) {
    for (const auto& part : self->parts_) {
      const int64_t downloaded = part->downloaded;
      if (downloaded > 0) percent += static_cast<double>(downloaded) * 100.0 / static_cast<double>(self->fileLength_);
    }
  }
  if (percent > 100.0) return 0;
  if (percent - self->lastPercent_ >= 1.0) {
    self->lastPercent_ = percent;
    self->callback_(DL_CODE_PROGRESS, percent / 100.0, "");
  }
  return 0;
}

void CMTCurlDownloader::waitForFinishThreadFun() {
  JoinParts();
  std::string digest;
  int32_t failure = CheckParts();
  if (failure == 0 && !worker_.Stopping()) failure = BuildTargetFile(digest);
  // A stopped run leaves its files to the destructor and reports nothing: the owner stopped listening.
  if (worker_.Stopping()) {
    mergedDigest_.Cancel();
    FreeParts();
    return;
  }
  if (failure != 0) {
    ReportFailedRun(failure);
    return;
  }
  VerifyAndReport(digest);
}

void CMTCurlDownloader::JoinParts() {
  for (auto& part : parts_) {
    if (part->worker) part->worker->Join();
  }
}

int32_t CMTCurlDownloader::CheckParts() const {
  for (const auto& part : parts_) {
    if (part->status != kPartComplete) return part->status;
  }
  return 0;
}

int32_t CMTCurlDownloader::BuildTargetFile(std::string& digest) {
  // From here on the part files are not resumable: a failure downloads them anew.
  lastPercent_ = 0.0;
  adoptedKeptParts_ = false;
  std::vector<WrittenPart> written;
  for (const auto& part : parts_) written.push_back({part->partPath, part->file.Identity(), part->end - part->first + 1});
  const bool merged = JoinPartFiles(written);
  for (size_t i = 1; i < parts_.size(); ++i) Utils::LogText(FormatText("partPath::%s", parts_[i]->partPath.c_str()));
  // The digest worker reads the part files: it finishes before they are renamed and deleted.
  const bool hashed = merged && (expectedDigest_ || signing_.Required());
  digest = hashed ? mergedDigest_.Finish() : std::string();
  mergedBlake2b_ = hashed ? mergedDigest_.Blake2b512() : std::string();
  mergedDigest_.Cancel();
  if (!merged || !GiveTheJoinedFileItsName(written[0], *narrowTarget_)) return CURLE_WRITE_ERROR;
  DeletePartFiles(*narrowTarget_);
  kept_->RemoveRecord();
  if (FileSize(*narrowTarget_) != fileLength_) return kTargetIncomplete;
  return 0;
}

void CMTCurlDownloader::VerifyAndReport(const std::string& digest) {
  const WrittenPackage written{*narrowTarget_, parts_[0]->file.Identity(), fileLength_, realUrl_, digest,
                               mergedBlake2b_};
  PackageVerification checked = VerifyPackage(written, signing_, limits_, &worker_.StopFlag());
  FreeParts();
  switch (checked.verdict) {
    case PackageVerdict::kStopped:
      remove(narrowTarget_->c_str());
      return;
    case PackageVerdict::kUnchecked:
      callback_(DL_CODE_VERIFY, 0.0, "mtcurl获取url-md5失败");
      break;
    case PackageVerdict::kNotTheWrittenFile:
    case PackageVerdict::kWrongDigest:
      callback_(DL_CODE_VERIFY, 0.0, "mtcurl文件md5校验失败");
      remove(narrowTarget_->c_str());
      Utils::LogText(restart_.Retried() ? "finish recv, md5 chaek failed and retry failed."
                              : "finish recv, md5 chaek failed retry once.");
      ReportFailure(0.0, false);
      return;
    case PackageVerdict::kSignatureRefused:
      remove(narrowTarget_->c_str());
      // Whoever answered may have made the package: it is neither kept nor fetched again.
      lastPercent_ = 0.0;
      ReportRefusedSignature(callback_, checked.signature);
      return;
    case PackageVerdict::kVerified:
      break;
  }
  Utils::LogText("finish recv");
  verifiedPackage_ = std::move(checked.file);
  callback_(DL_CODE_SUCCESS, 0.0, kLibCurlText);
}

Utils::UniqueFd CMTCurlDownloader::TakeVerifiedPackage() { return std::move(verifiedPackage_); }

void CMTCurlDownloader::ReportFailedRun(int32_t failure) {
  mergedDigest_.Cancel();
  FreeParts();
  remove(narrowTarget_->c_str());
  // The line to this host or the host itself failed: the restart asks the next service, which
  // may name a mirror of the same package.
  if (KeepsPartsAfter(failure) && services_.size() > 1) {
    serviceIndex_ = (serviceIndex_ + 1) % services_.size();
    realUrl_.clear();
  }
  // Part files are kept for resuming only when they had shown progress or came from an earlier run.
  if (lastPercent_ == 0.0 && !adoptedKeptParts_) DeletePartFiles(*narrowTarget_);
  ReportFailure(static_cast<double>(failure), KeepsPartsAfter(failure));
}

void CMTCurlDownloader::ReportFailure(double value, bool keepParts) {
  if (restart_.Fail()) {
    callback_(DL_CODE_RETRY, value, kLibCurlText);
    return;
  }
  // The download has failed for good. Bytes that only the line failed to complete stay for the
  // user's retry or the next run; anything that may be wrong leaves the install folder.
  lastPercent_ = 0.0;
  if (!keepParts) kept_->Discard();
  callback_(DL_CODE_FAIL, value, kLibCurlText);
}

void CMTCurlDownloader::FreeParts() { parts_.clear(); }
