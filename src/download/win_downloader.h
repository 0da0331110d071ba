#pragma once
// The downloader of download type 2: the whole transfer goes to the system's HTTP client (here
// libcurl with its defaults for proxy and certificates, one plain GET that follows redirects and
// writes the target file). It only supplies address and path, tries up to three times, and relays
// the client's progress as DL_CODE_PROGRESS. No restart of its own: runs end in 1003 or 1004, and
// the owner may start another run (the user's retry) with the same object. A file that is not the
// length the server stated, or whose MD5 differs from one named in the final address
// (…/<md5>/<file name>), is a failed attempt. With several services, each attempt asks them in
// turn, and a service that answers without a redirect names no package unless none does. With a key set, a package whose signature fails ends the run at
// once (kSignatureRefusedCode): it is not fetched again.
//
// Nothing resumes what this downloader leaves half-done, so a run that does not end in 1003 (it
// failed, or the downloader was destroyed during it) takes its file away with it.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "download/curl_options.h"
#include "download/download_options.h"
#include "download/downloader.h"
#include "download/file_digest.h"
#include "download/owned_file.h"
#include "download/package_signing.h"
#include "download/run_worker.h"
#include "download/transfer_rate.h"

class CWinDownloader : public CDownloader {
 public:
  static constexpr int kAttempts = 3;
  static constexpr int kAttemptPauseMs = 1000;

  // Result codes of one attempt, in the system's signed 32-bit form: 0 for success, E_ABORT when
  // the progress hook cancelled the transfer, otherwise kInternetError with libcurl's code in the
  // low bits. Failures are negative.
  static constexpr int32_t kOk = 0;
  static constexpr int32_t kAbort = static_cast<int32_t>(0x80004004u);
  static constexpr int32_t kInternetError = static_cast<int32_t>(0x800C0000u);
  // The transfer ended but the file is not the length the server stated.
  static constexpr int32_t kLengthMismatch = static_cast<int32_t>(0x800C1001u);
  // The file's MD5 differs from the one in the final address.
  static constexpr int32_t kDigestMismatch = static_cast<int32_t>(0x800C1002u);

  // The progress hook of the transfer: relays progress while the downloader lives, and cancels
  // the transfer once it is being destroyed.
  class CBindCallback {
   public:
    ~CBindCallback() { abort = true; }
    // kOk to go on, kAbort to cancel. A maximum of 0 (size not known yet) reports nothing.
    int32_t OnProgress(uint64_t progress, uint64_t maximum);

    DownloadCallback callback;
    std::atomic<bool> abort{false};
  };

  CWinDownloader(DownloadCallback callback, DownloadOptions source, std::string targetPath, TransferLimits limits = {});
  // Cancels a running transfer at its next progress notification and waits for the worker. The
  // cancelled run reports nothing more.
  ~CWinDownloader() override;

  // Begins a run; a call during a run waits for it to end first.
  void Start() override;
  Utils::UniqueFd TakeVerifiedPackage() override;

  // The address as it is requested: percent-encoded, except a local "file:///" address.
  static std::string RequestAddress(const std::string& url);

 private:
  void Run();
  // Up to three attempts, each asking the services in turn; the result of the last transfer.
  int32_t Attempts(const std::string& narrowTarget);
  // One transfer of the whole file into the target path, then its checks. With `redirectRequired`,
  // an answer that comes without a redirect is stopped at its first byte and `unredirected` set.
  int32_t DownloadToFile(const std::string& address, const std::string& narrowTarget, bool redirectRequired,
                         bool& unredirected);
  // The length the server stated and the MD5 the final address names, against the file; and the
  // package's name must still be this file's; then the signature when a key is set.
  int32_t CheckFile(CURL* handle, const OwnedFile& file, const std::string& narrowTarget, FollowingDigest& digest);

  CBindCallback bindCallback_;
  DownloadCallback callback_;
  std::string targetPath_;
  std::vector<std::string> services_;
  size_t serviceIndex_ = 0;
  PackageSigning signing_;
  TransferRateLimit rate_;
  TransferLimits limits_;
  // Why the last refused signature was refused, for the owner's notice.
  SignatureVerdict refusedSignature_ = SignatureVerdict::kValid;
  // An attempt of the running run has put a file at the target path.
  bool wroteTarget_ = false;
  // The package as checked, from its check to the 1003 that hands it over; only the worker uses it.
  Utils::UniqueFd verifiedPackage_;
  // The final address of the last transfer that passed its checks.
  std::string fetchedFrom_;
  DownloadRunWorker worker_;
};
