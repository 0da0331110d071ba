#pragma once
// The multi-part downloader: one HEAD for the real address and size, at most two byte ranges
// fetched in parallel into part files, joined into the target file and checked against the MD5 in
// the real address (MD5 or SHA-256), and against the maker's signature when a key is set. A failed
// part or a failed check gets one restart of the whole download, which resumes the part files when
// progress had been reported; after a network failure the restart asks the next service of the
// list, and resumes the part files when it names the same package. The speed limit caps both
// ranges together. The part files outlive
// the downloader, so that a later run of the installer resumes them (see resume_record.h); they
// go when their bytes may be wrong.
//
// Every thread is owned: a run's worker resolves, splits and starts the part workers, then waits
// for them, merges, verifies and reports. Destroying the downloader stops the HEAD or the part
// transfers at their next progress callback and waits for the workers; a run stopped this way
// reports nothing more, and its part files stay for the next run.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "download/curl_options.h"
#include "download/download_options.h"
#include "download/downloader.h"
#include "download/file_digest.h"
#include "download/owned_file.h"
#include "download/package_digest.h"
#include "download/package_signing.h"
#include "download/restart_latch.h"
#include "download/resume_record.h"
#include "download/run_worker.h"
#include "download/transfer_rate.h"
#include "utils/thread.h"

class CMTCurlDownloader : public CDownloader {
 public:
  // Anything shorter is no package; the floor is lower than the single stream's 1 MiB (see
  // CurlClient::kMinimumFileLength): each downloader keeps the one it always had.
  static constexpr int64_t kMinimumFileLength = 256;
  static constexpr int kRetryBudget = 12;
  static constexpr int kRetryPauseMs = 400;
  static constexpr int kPartStartGapMs = 100;

  // Part status besides libcurl's codes.
  static constexpr int32_t kPartPending = -1;
  static constexpr int32_t kPartComplete = 0;
  static constexpr int32_t kPartFileFailed = -2;
  // Failure code of a run whose joined file is missing or not the resolved length.
  static constexpr int32_t kTargetIncomplete = -3;

  struct DownloadPartNode {
    ~DownloadPartNode();
    OwnedFile file;            // open while the part is still to download
    int64_t first = 0;         // the part's first byte, as an offset in the whole file
    int64_t start = 0;         // next byte this part needs, as an offset in the whole file
    int64_t end = -1;          // the part's last byte, inclusive
    int64_t attemptStart = 0;  // start when the running attempt began
    // Whether the running attempt's answer carries this part's bytes (decided at its first block).
    bool answerChecked = false;
    bool answerRefused = false;
    CurlEasy handle;
    std::string url;
    std::string partPath;
    int32_t status = kPartPending;
    std::atomic<int64_t> downloaded{0};  // bytes of this part on disk
    CMTCurlDownloader* owner = nullptr;
    size_t index = 0;
    std::unique_ptr<Utils::Thread> worker;
  };

  // `curlReady` false (libcurl's global initialisation failed) makes every run fail at once.
  CMTCurlDownloader(DownloadCallback callback, DownloadOptions source, std::string targetPath, bool curlReady = true,
                    TransferLimits limits = {});
  ~CMTCurlDownloader() override;

  void Start() override;
  Utils::UniqueFd TakeVerifiedPackage() override;

  // What the last resolution found (for diagnostics and tests).
  const std::string& RealUrl() const { return realUrl_; }
  int64_t FileLength() const { return fileLength_; }

 private:
  void Start_Down();
  // Asks the services in order, beginning with the current one, until one names the package.
  bool ResolveThroughServices();
  bool getRealDownloadUrl(const std::string& narrowUrl);
  // After a new resolution: keeps the part files that an earlier run left for this very package,
  // throws any others away.
  void AdoptOrDiscardKeptParts();
  void CreateParts();
  void LaunchParts();
  static int32_t downloadExe(DownloadPartNode* part);
  static void downloadThreadFun(void* part);
  // The end of a run, one step each: wait for the parts, check them, build the target file from
  // them, verify it, report.
  void waitForFinishThreadFun();
  void JoinParts();
  // 0 when every part holds all its bytes, else the first failing part's status.
  int32_t CheckParts() const;
  // Merge, digest, rename and length check. 0 when the target file is complete, else the failure
  // code of the run; `digest` is the MD5 of the parts as they were written (empty if unknown).
  int32_t BuildTargetFile(std::string& digest);
  void VerifyAndReport(const std::string& digest);
  void ReportFailedRun(int32_t failure);
  // 1005 the first time, 1004 after that; with 1004 the part files go too unless `keepParts`.
  void ReportFailure(double value, bool keepParts);
  void FreeParts();

  static size_t WritePart(char* data, size_t size, size_t count, void* part);
  static int ProgressCallback(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

  std::vector<std::unique_ptr<DownloadPartNode>> parts_;
  DownloadCallback callback_;
  std::string targetPath_;
  std::vector<std::string> services_;
  size_t serviceIndex_ = 0;
  PackageSigning signing_;
  TransferRateLimit rate_;  // shared by the parts' transfers
  std::string realUrl_;
  int64_t fileLength_ = -1;
  std::optional<std::string> narrowTarget_;
  std::optional<ExpectedDigest> expectedDigest_;
  std::optional<KeptDownload> kept_;  // nothing when the target path has no narrow form
  double lastPercent_ = 0.0;
  std::atomic<int32_t> activeParts_{0};
  int64_t lastProgressTime_ = 0;
  // The run's one restart: a restart keeps the resolution, any other run begins anew.
  RestartLatch restart_;
  // This run resumed part files that an earlier run left: they are worth keeping like progress.
  bool adoptedKeptParts_ = false;
  bool curlReady_;
  TransferLimits limits_;

  std::mutex progressLock_;
  // The merged file's digest, taken from the part files in order while they are written.
  FollowingDigest mergedDigest_;
  std::string mergedBlake2b_;  // its BLAKE2b-512, when a key is set
  // The package as checked, from its check to the 1003 that hands it over; only the worker uses it.
  Utils::UniqueFd verifiedPackage_;
  DownloadRunWorker worker_;
};
