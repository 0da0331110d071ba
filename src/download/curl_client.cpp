#include "download/curl_client.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "download/formatted_text.h"
#include "download/narrow_forms.h"
#include "download/service_choice.h"
#include "utils/log.h"
#include "utils/sys_calls.h"
#include "utils/text.h"

namespace {

constexpr size_t kErrorTextCharacters = 200;
constexpr size_t kReasonCharacters = 200;

std::atomic<CurlClient::LengthFailureHook> g_lengthFailureHook{nullptr};

// The length query saw a status outside 2xx/3xx (or none at all): the application hears why the
// package could not be sized.
void ReportLengthFailure(long status) {
  const CurlClient::LengthFailureHook hook = g_lengthFailureHook;
  if (!hook) return;
  char text[256];
  snprintf(text, sizeof text, "1.获取文件大小的状态码为=%ld；", status);
  hook(Utils::CutToCodePoints(text, kReasonCharacters));
}

bool IsUsableStatus(long status) { return status >= 200 && status <= 399; }

// Whether a finished request never got as far as a connection: no answer, and no connect time.
bool NeverConnected(CURL* handle) {
  long status = 0;
  curl_off_t connected = 0;
  return handle && curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status == 0 &&
         curl_easy_getinfo(handle, CURLINFO_CONNECT_TIME_T, &connected) == CURLE_OK && connected == 0;
}

}  // namespace

void CurlClient::SetLengthFailureHook(LengthFailureHook hook) { g_lengthFailureHook = hook; }

CurlClient::CurlClient(DownloadOptions source, std::string targetPath, void* owner, ProgressFunction progress,
                       TransferLimits limits)
    : services_(ServicesToAsk(std::move(source.services))),
      hashForSignature_(!source.signatureKey.empty()),
      targetPath_(std::move(targetPath)),
      owner_(owner),
      progress_(progress),
      limits_(limits),
      rate_(source.maxBytesPerSecond) {}

CurlClient::~CurlClient() {
  stopRequested_ = true;
  // A kept part file is what the next run of the installer resumes.
  if (targetPath_.empty() || kept_) return;
  if (const auto partPath = NarrowPath(GetFilePath(true))) remove(partPath->c_str());
}

void CurlClient::KeepPartAcrossRuns() {
  if (targetPath_.empty()) return;
  if (const auto target = NarrowPath(targetPath_)) kept_.emplace(*target);
}

void CurlClient::ForgetResolution() {
  realUrl_.clear();
  fileLength_ = -1.0;
  keptPartChecked_ = false;
}

void CurlClient::MoveToNextService() {
  if (services_.size() < 2) return;
  serviceIndex_ = (serviceIndex_ + 1) % services_.size();
  ForgetResolution();
}

void CurlClient::DiscardPart() {
  if (kept_) {
    kept_->Discard();
  } else if (const auto partPath = NarrowPath(GetFilePath(true)); partPath && !targetPath_.empty()) {
    remove(partPath->c_str());
  }
}

std::string CurlClient::GetFilePath(bool part) const { return part ? targetPath_ + ".part" : targetPath_; }

int32_t CurlClient::Start() {
  Utils::LogText("start download");
  const auto partPath = NarrowPath(GetFilePath(true));
  const auto targetPath = NarrowPath(GetFilePath(false));
  const bool anyNarrowUrl = AnyServiceHasNarrowForm(services_);
  completedDigest_.clear();
  completedBlake2b_.clear();

  int32_t result = kNarrowFormFailed;
  if (partPath && targetPath && anyNarrowUrl) {
    Resolve();
    if (stopRequested_) {
      result = CURLE_ABORTED_BY_CALLBACK;
    } else {
      result = kLengthRefused;
      if (fileLength_ >= kMinimumFileLength) {
        AdoptOrDiscardKeptPart(*partPath);
        result = Transfer(*partPath);
      }
    }
  }

  Utils::LogText(FormatText("error:%d:%s", result, Utils::CurlErrorText(result).c_str()));
  transfer_.reset();
  if (result == 0) {
    result = FinishFile(*partPath, *targetPath);
  } else {
    partDigest_.Cancel();
    // The server can't resume (it answered a range with the whole file, or with bytes from
    // another offset or of another length): the held bytes are no use to any later attempt,
    // which starts from the first byte instead.
    if (result == CURLE_RANGE_ERROR) remove(partPath->c_str());
  }
  partFile_.Close();
  Utils::LogText("end download");
  return result;
}

int32_t CurlClient::FinishFile(const std::string& partPath, const std::string& targetPath) {
  // The digest has followed the part file; what is left to hash is what the last reads missed.
  partDigest_.Completed(0, partFile_.Size());
  const std::string digest = partDigest_.Finish();
  remove(targetPath.c_str());
  // A part file that can't take the target's name stays, and the attempt has failed.
  if (Utils::Sys::Rename(partPath.c_str(), targetPath.c_str()) != 0) return CURLE_WRITE_ERROR;
  // The part file is gone into the target; its record describes nothing any more.
  if (kept_) kept_->RemoveRecord();
  // The rename moves whatever entry stands at the part path. Only the file written here may
  // carry the package's name, never a link or another file put in its place; and a close that
  // reports a failure leaves the written bytes in doubt.
  if (!EntryIs(targetPath, partFile_.Identity()) || !partFile_.Close()) {
    remove(targetPath.c_str());
    return CURLE_WRITE_ERROR;
  }
  // A server may end an answer cleanly before the length it stated (a resumed range that stops
  // early): such a file is not the package.
  if (static_cast<double>(FileSize(targetPath)) != fileLength_) {
    remove(targetPath.c_str());
    return kFileIncomplete;
  }
  completedDigest_ = digest;
  completedBlake2b_ = partDigest_.Blake2b512();
  completedIdentity_ = partFile_.Identity();
  return 0;
}

// Skipped when an earlier call already knows the address and the length; otherwise the services
// are asked in order (ChooseService), a package below the minimum counting as none.
void CurlClient::Resolve() {
  if (!realUrl_.empty() && fileLength_ >= kMinimumFileLength) return;
  keptPartChecked_ = false;
  const auto resolveAt = [this](size_t, const std::string& narrowUrl, bool) -> std::optional<std::string> {
    realUrl_.clear();
    fileLength_ = -1.0;
    ResolveAt(narrowUrl);
    if (realUrl_.empty() || fileLength_ < kMinimumFileLength) return std::nullopt;
    return realUrl_;
  };
  const auto chosen = ChooseService(services_, serviceIndex_, resolveAt, [this] { return stopRequested_.load(); });
  if (chosen) {
    serviceIndex_ = *chosen;
  } else {
    realUrl_.clear();
    fileLength_ = -1.0;
  }
}

// Two ways to the real address and the length: the first reads both from one HEAD; the second
// asks for each separately, for servers that answer the first poorly.
void CurlClient::ResolveAt(const std::string& narrowUrl) {
  // A stopped HEAD says nothing about the server: it is neither read nor reported.
  {
    CurlEasy head = Head(narrowUrl, limits_.headSeconds, &stopRequested_);
    if (stopRequested_) return;
    // Nothing answered at all (no connection was ever made: a host that drops what is sent to it
    // takes the whole time limit to say so): the second way would only wait as long again, twice,
    // before the next service is asked.
    realUrl_ = GetEffectiveUrl(head.get());
    fileLength_ = GetDownloadFileLength(head.get());
    if (NeverConnected(head.get())) {
      realUrl_.clear();
      fileLength_ = -1.0;
      return;
    }
  }
  if (realUrl_.empty() || fileLength_ < kMinimumFileLength) {
    realUrl_ = GetRealUrl_Str(narrowUrl, limits_.headSeconds, &stopRequested_);
    if (stopRequested_) return;
    if (!realUrl_.empty()) fileLength_ = GetDownloadFileLength_Str(realUrl_, limits_.headSeconds, &stopRequested_);
  }
}

void CurlClient::AdoptOrDiscardKeptPart(const std::string& partPath) {
  // Checked once per resolution: later attempts of the same run resume their own bytes.
  if (!kept_ || keptPartChecked_) return;
  keptPartChecked_ = true;
  const ResumeRecord wanted{kSingleStreamLayout, realUrl_, static_cast<int64_t>(fileLength_)};
  // Bytes from an earlier run are trusted only where the digest will check the whole file.
  const bool verifiable = ExpectedDigestOf(realUrl_).has_value();
  if (verifiable && FileSize(partPath) <= wanted.length && kept_->Matches(wanted)) return;
  kept_->StartFresh(wanted, verifiable);
}

int32_t CurlClient::Transfer(const std::string& partPath) {
  transfer_ = Utils::NewCurlHandle();
  CURL* handle = transfer_.get();
  if (!handle) return kNoHandle;

  // Appending keeps what an earlier attempt received; the transfer resumes after it.
  partFile_ = OwnedFile::OpenToAppend(partPath);
  if (!partFile_.IsOpen()) {
    errorText_ = Utils::CutToCodePoints(strerror(errno), kErrorTextCharacters);
    return kPartFileFailed;
  }

  // No Accept-Encoding: libcurl would not decode the answer, and a compressed body is not the
  // package's bytes (nor are its offsets the package's, for a resume). Packages are compressed
  // already; there is nothing to gain.
  CurlList headers(curl_slist_append(nullptr, "Connection: keep-alive"));
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(handle, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(handle, CURLOPT_TCP_KEEPIDLE, 10L);
  curl_easy_setopt(handle, CURLOPT_TCP_KEEPINTVL, 10L);
  curl_easy_setopt(handle, CURLOPT_TIMEOUT, 0L);
  // Under a speed limit, small blocks keep the pace even.
  curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, TransferRateLimit::ReceiveBufferBytes(rate_.BytesPerSecond(), kReceiveBufferBytes));

  resumeOffset_ = partFile_.Size();
  const int64_t held = std::max<int64_t>(0, resumeOffset_);
  PartFile part{&partFile_, &partDigest_, &rate_, &stopRequested_, held, handle, held, static_cast<int64_t>(fileLength_)};
  int options = 0;
  options |= curl_easy_setopt(handle, CURLOPT_URL, realUrl_.c_str());
  options |= Utils::FollowRedirects(handle);
  options |= curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &CurlClient::WritePart);
  options |= curl_easy_setopt(handle, CURLOPT_WRITEDATA, &part);
  options |= curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  options |= curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &CurlClient::ProgressCallback);
  options |= curl_easy_setopt(handle, CURLOPT_XFERINFODATA, this);
  options |= curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
  options |= curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  options |= SetLowSpeedLimit(handle, limits_.lowSpeedSeconds);
  if (resumeOffset_ > 0) {
    options |= curl_easy_setopt(handle, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(resumeOffset_));
  }
  // The digest follows the part file: bytes left by an earlier attempt are hashed first.
  const auto expected = ExpectedDigestOf(realUrl_);
  partDigest_.Begin({partFile_.Descriptor()}, {held}, expected ? expected->kind : DigestKind::kMd5, hashForSignature_);

  int32_t result = options;
  // A part file that already holds every byte needs no request (a server would refuse a range
  // that begins past the end).
  const bool complete = resumeOffset_ == static_cast<int64_t>(fileLength_);
  if (result == 0 && !complete) result = curl_easy_perform(handle);
  if (part.answerRefused) result = CURLE_RANGE_ERROR;
  return result;
}

size_t CurlClient::WritePart(char* data, size_t size, size_t count, void* partFile) {
  auto* part = static_cast<PartFile*>(partFile);
  const size_t length = size * count;
  // Nothing is written before the answer is known to begin where the part file ends.
  if (!part->answerChecked) {
    part->answerChecked = true;
    part->answerRefused = !AnswerFitsRange(part->handle, part->first, -1, part->fileLength);
  }
  if (part->answerRefused) return 0;
  // The block is written even when a stop ends the wait: the progress callback ends the transfer
  // right after, and the part file keeps only whole, correct bytes.
  part->rate->Admit(length, *part->stop);
  if (!part->file->Write(data, length)) return 0;
  part->length += static_cast<int64_t>(length);
  part->digest->Grown(0, part->length);
  return length;
}

int CurlClient::ProgressCallback(void* client, curl_off_t totalExpected, curl_off_t received, curl_off_t, curl_off_t) {
  auto* self = static_cast<CurlClient*>(client);
  if (self->stopRequested_) return 1;

  const int64_t now = time(nullptr);
  if (now < self->lastProgressTime_ + 1) return 0;
  self->lastProgressTime_ = now;

  curl_off_t bytesPerSecond = 0;
  const double speed = curl_easy_getinfo(self->transfer_.get(), CURLINFO_SPEED_DOWNLOAD_T, &bytesPerSecond) == CURLE_OK
                           ? static_cast<double>(bytesPerSecond)
                           : 0.0;

  double percent = 0.0;
  if (self->fileLength_ > kMinimumFileLength) {
    percent = static_cast<double>(self->resumeOffset_ + received) / self->fileLength_ * 100.0;
  } else {
    if (received <= 0 || totalExpected <= 0) return 0;
    percent = static_cast<double>(received) * 100.0 / static_cast<double>(totalExpected);
  }
  if (percent == 0.0) return 0;

  if (self->progress_) self->progress_(self->owner_, speed, percent);
  if (totalExpected != 0) {
    Utils::LogFormat(" %dM %dM   progress:%f%%  speed:%f \n", static_cast<int>(received / 1048576),
                     static_cast<int>(totalExpected / 1048576), static_cast<double>(static_cast<float>(percent)),
                     static_cast<double>(static_cast<float>(speed / 1024.0)));
  }
  return 0;
}

CurlEasy CurlClient::Head(const std::string& url, long limitSeconds, const std::atomic<bool>* stop) {
  CurlEasy handle = Utils::NewCurlHandle();
  if (!handle || SetHeadOptions(handle.get(), url, limitSeconds, stop) != 0) return handle;
  const CURLcode code = curl_easy_perform(handle.get());
  const std::string description = Utils::CurlErrorText(code);
  Utils::LogFormat("error:%d:%s", static_cast<int>(code), description.c_str());
  Utils::LogText(FormatText("error:%d:%s", static_cast<int>(code), description.c_str()));
  return handle;
}

std::string CurlClient::GetEffectiveUrl(CURL* handle) {
  char* url = nullptr;
  if (!handle || curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &url) != CURLE_OK || !url) return {};
  return url;
}

double CurlClient::GetDownloadFileLength(CURL* handle) {
  curl_off_t stated = -1;
  const CURLcode read =
      handle ? curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &stated) : CURLE_BAD_FUNCTION_ARGUMENT;
  const double length = static_cast<double>(stated);
  Utils::LogText(FormatText("error:%d:%s", static_cast<int>(read), Utils::CurlErrorText(read).c_str()));
  long status = 0;
  const bool statusRead = handle && curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK;
  if (statusRead && IsUsableStatus(status)) return length;
  ReportLengthFailure(statusRead ? status : 0);
  return -1.0;
}

std::string CurlClient::GetRealUrl_Str(const std::string& url, long limitSeconds, const std::atomic<bool>* stop) {
  std::string effective;
  CurlEasy handle = Utils::NewCurlHandle();
  if (handle) {
    const int options = SetHeadOptions(handle.get(), url, limitSeconds, stop);
    const CURLcode code = options == 0 ? curl_easy_perform(handle.get()) : static_cast<CURLcode>(options);
    if (code == CURLE_OK) {
      effective = GetEffectiveUrl(handle.get());
    } else {
      Utils::LogFormat("error:%d:%s", static_cast<int>(code), Utils::CurlErrorText(code).c_str());
    }
  }
  return effective.empty() ? url : effective;
}

double CurlClient::GetDownloadFileLength_Str(const std::string& url, long limitSeconds, const std::atomic<bool>* stop) {
  double length = -1.0;
  CurlEasy handle = Utils::NewCurlHandle();
  if (!handle) return length;
  int options = SetHeadOptions(handle.get(), url, limitSeconds, stop);
  options |= curl_easy_setopt(handle.get(), CURLOPT_HEADER, 1L);
  CURLcode code = static_cast<CURLcode>(options);
  if (options == 0 && curl_easy_perform(handle.get()) == CURLE_ABORTED_BY_CALLBACK) {
    code = CURLE_ABORTED_BY_CALLBACK;
  } else if (options == 0) {
    curl_off_t stated = -1;
    code = curl_easy_getinfo(handle.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &stated);
    length = static_cast<double>(stated);
    long status = 0;
    code = curl_easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &status);
    if (code != CURLE_OK || !IsUsableStatus(status)) {
      ReportLengthFailure(code == CURLE_OK ? status : 0);
      length = -1.0;
    }
  }
  Utils::LogText(FormatText("error:%d:%s", static_cast<int>(code), Utils::CurlErrorText(code).c_str()));
  return length;
}
