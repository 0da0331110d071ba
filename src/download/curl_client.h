#pragma once
// Downloads one file over HTTP(S) with libcurl, synchronously on the calling thread. Before the
// transfer it learns, with HEAD requests to the first download-link service that answers, where
// the file really is (the address after all redirects) and how large it is; it then fetches it with one GET into "<target>.part", resuming
// after whatever that file already holds, and renames it to the target when the transfer is done.
// What one call learnt (real address, length, part file) is reused by the next. A downloader may
// also have the part file outlive the client, for the next run of the installer to resume (see
// resume_record.h).
#include <curl/curl.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "download/curl_options.h"
#include "download/download_options.h"
#include "download/file_digest.h"
#include "download/owned_file.h"
#include "download/resume_record.h"
#include "download/transfer_rate.h"

class CurlClient {
 public:
  // (owner, speed in bytes per second, percent done)
  using ProgressFunction = void (*)(void* owner, double speed, double percent);
  // Told why the package could not be sized ("1.获取文件大小的状态码为=404；"); the application
  // reports it. Set once at start-up, before any download runs.
  using LengthFailureHook = void (*)(const std::string& reason);
  static void SetLengthFailureHook(LengthFailureHook hook);

  // A "package" under 1 MiB is an error page or a placeholder, not a setup package: the single
  // stream refuses it before any GET. (The multi-part downloader takes anything from 256 bytes:
  // each downloader keeps the floor it always had, which services and tests rely on.)
  static constexpr double kMinimumFileLength = 1048576.0;
  // Results of Start besides libcurl's own codes.
  static constexpr int32_t kLengthRefused = -998;  // length unknown or below the minimum
  static constexpr int32_t kNoHandle = -997;
  static constexpr int32_t kPartFileFailed = -996;
  // The target path or the address has no narrow form: no file is touched, no request is made.
  static constexpr int32_t kNarrowFormFailed = -995;
  // The finished file is missing or is not the length the server stated; it is deleted.
  static constexpr int32_t kFileIncomplete = -994;

  // The services of `source` are asked in order; its speed limit caps the transfer; with its
  // signature key set, the BLAKE2b-512 the signature check needs is taken while the file is written.
  CurlClient(DownloadOptions source, std::string targetPath, void* owner, ProgressFunction progress,
             TransferLimits limits = {});
  ~CurlClient();  // removes the part file, unless it is kept across runs
  CurlClient(const CurlClient&) = delete;
  CurlClient& operator=(const CurlClient&) = delete;

  // 0 when the file is complete at the target path; otherwise one of the codes above, libcurl's
  // code of the GET, or the OR of the codes of refused options.
  int32_t Start();

  static int ProgressCallback(void* client, curl_off_t totalExpected, curl_off_t received, curl_off_t, curl_off_t);

  // The HEAD requests below follow redirects, end after `limitSeconds` in all, and end at once
  // when `stop` (may be null) is raised.
  // One HEAD request; the caller reads the results from the handle.
  static CurlEasy Head(const std::string& url, long limitSeconds = TransferLimits{}.headSeconds,
                       const std::atomic<bool>* stop = nullptr);
  static std::string GetEffectiveUrl(CURL* handle);
  // The content length of a finished HEAD, or -1.0 (the status is reported when it is not 2xx/3xx).
  static double GetDownloadFileLength(CURL* handle);
  static std::string GetRealUrl_Str(const std::string& url, long limitSeconds = TransferLimits{}.headSeconds,
                                    const std::atomic<bool>* stop = nullptr);
  // A HEAD that was stopped reports nothing: the owner is going away, the server did no wrong.
  static double GetDownloadFileLength_Str(const std::string& url, long limitSeconds = TransferLimits{}.headSeconds,
                                          const std::atomic<bool>* stop = nullptr);

  std::string GetFilePath(bool part) const;

  // Makes the running transfer end at its next progress callback; never cleared.
  void RequestStop() { stopRequested_ = true; }

  // From now on the part file outlives the client, recorded with what it belongs to, and a part
  // file found after a resolution is resumed only when that record names the same address and
  // length (and the address names a digest, which will check the whole file); otherwise it is
  // thrown away first. Call before the first Start.
  void KeepPartAcrossRuns();
  // The next Start resolves the address and the length again.
  void ForgetResolution();
  // The next Start resolves through the next service of the list (after the last, the first
  // again), beginning with the service after the one that served last. Nothing with one service.
  void MoveToNextService();
  // Throws away the part file and its record.
  void DiscardPart();

  const std::string& RealUrl() const { return realUrl_; }
  // The service of the current resolution: its place in the list, and its address.
  size_t ServiceIndex() const { return serviceIndex_; }
  const std::string& Service() const { return services_[serviceIndex_]; }
  double FileLength() const { return fileLength_; }
  int64_t ResumeOffset() const { return resumeOffset_; }
  const std::string& ErrorText() const { return errorText_; }
  // The digest of the file at the target path after a successful Start, taken from the bytes as
  // they were written: of the kind the real address names (MD5 when it names none), lower-case
  // hexadecimal; empty when it isn't known (the caller then hashes the file itself).
  const std::string& CompletedFileDigest() const { return completedDigest_; }
  // The BLAKE2b-512 of the same bytes when the signature key is set; empty otherwise or unknown.
  const std::string& CompletedFileBlake2b() const { return completedBlake2b_; }
  // Which file the target path held after a successful Start: the one written here.
  const FileIdentity& CompletedFileIdentity() const { return completedIdentity_; }

 private:
  // What the write function needs of one GET.
  struct PartFile {
    OwnedFile* file = nullptr;
    FollowingDigest* digest = nullptr;
    TransferRateLimit* rate = nullptr;
    const std::atomic<bool>* stop = nullptr;
    int64_t length = 0;  // bytes in the file
    CURL* handle = nullptr;
    int64_t first = 0;       // the file offset the GET asked to begin at
    int64_t fileLength = 0;  // as resolved
    bool answerChecked = false;
    bool answerRefused = false;  // the answer would have put its bytes at the wrong offset
  };
  static size_t WritePart(char* data, size_t size, size_t count, void* partFile);
  // Asks the services in order, beginning with the current one, until one names the package.
  void Resolve();
  // One service's answer: the real address and the length, or empty / below the minimum.
  void ResolveAt(const std::string& narrowUrl);
  // After a new resolution: keeps a part file that an earlier run left for this very package,
  // throws any other away.
  void AdoptOrDiscardKeptPart(const std::string& partPath);
  int32_t Transfer(const std::string& partPath);
  // Moves the complete part file to the target path and checks that the file there is the one
  // written, at its length.
  int32_t FinishFile(const std::string& partPath, const std::string& targetPath);

  std::vector<std::string> services_;
  size_t serviceIndex_ = 0;
  bool hashForSignature_;
  std::string targetPath_;
  void* owner_;
  CurlEasy transfer_;
  ProgressFunction progress_;
  TransferLimits limits_;
  TransferRateLimit rate_;
  double fileLength_ = -1.0;
  int64_t resumeOffset_ = -1;
  int64_t lastProgressTime_ = 0;
  std::atomic<bool> stopRequested_{false};
  std::string errorText_;
  std::string realUrl_;
  OwnedFile partFile_;  // open from the GET until the file has the target's name
  FollowingDigest partDigest_;
  std::string completedDigest_;
  std::string completedBlake2b_;
  FileIdentity completedIdentity_;
  std::optional<KeptDownload> kept_;  // set when the part file is kept across runs
  bool keptPartChecked_ = false;      // for the current resolution
};
