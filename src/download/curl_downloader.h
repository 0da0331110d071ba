#pragma once
// The default downloader: one libcurl transfer through CurlClient, retried within a budget, then
// checked against the digest (MD5 or SHA-256) that the download service puts in the final
// address, and against the maker's signature when a key is set. A transfer that fails for a
// network reason tries the next service of the list, resuming the bytes already on disk when it
// names the same package. The part file outlives the downloader, so that a later run of the installer resumes it
// (see resume_record.h); it goes when the bytes may be wrong.
#include <memory>
#include <string>

#include "download/curl_client.h"
#include "download/downloader.h"
#include "download/package_signing.h"
#include "download/restart_latch.h"
#include "download/run_worker.h"

class CCurlDownloader : public CDownloader {
 public:
  // Failures cost 2 points of the budget, a "partial file" only 1.
  static constexpr int kRetryBudget = 12;
  static constexpr int kRetryPauseMs = 500;

  CCurlDownloader(DownloadCallback callback, DownloadOptions source, std::string targetPath, TransferLimits limits = {});
  // Stops the running transfer (or HEAD) at its next progress callback and waits for the worker.
  // A run stopped this way reports nothing more, and its part file stays for the next run.
  ~CCurlDownloader() override;

  void Start() override;
  Utils::UniqueFd TakeVerifiedPackage() override;

 private:
  void dlThreadFun();
  static void ForwardProgress(void* self, double speed, double percent);
  // The check of a complete file, and the run's last status.
  void VerifyAndReport();
  // A failed check: 1005 the first time, 1004 after that.
  void ReportFailedCheck(double value);
  // With several services: tells the owner which one the client resolved through, once per
  // resolution.
  void ReportService();

  DownloadCallback callback_;
  std::string targetPath_;
  bool severalServices_;
  PackageSigning signing_;
  TransferLimits limits_;
  CurlClient client_;
  std::string reportedResolution_;  // the real address last told with DL_CODE_SERVICE
  // The run's one restart: a restart keeps the resolution, any other run begins anew.
  RestartLatch restart_;
  // The package as checked, from its check to the 1003 that hands it over; only the worker uses it.
  Utils::UniqueFd verifiedPackage_;
  DownloadRunWorker worker_;
};
