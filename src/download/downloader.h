#pragma once
// The one interface of the three downloaders, so the orchestrator drives them alike.
#include <cstdint>
#include <memory>
#include <string>

#include "download/download_options.h"
#include "download/download_status.h"
#include "utils/unique_fd.h"

class CDownloader {
 public:
  virtual ~CDownloader() = default;
  // Begins a download run on a worker; a later call begins another run with the same object.
  virtual void Start() = 0;
  // While DL_CODE_SUCCESS is being reported, on the worker that reports it: the finished package,
  // open read-only on exactly the file that was checked, for setup to run. Empty at any other time
  // and after the first call.
  virtual Utils::UniqueFd TakeVerifiedPackage() = 0;
};

// The downloader a download type selects: 2 the system-style downloader, 3 the multi-part one,
// anything else the single-stream one. `curlReady` is false when libcurl's global initialisation
// failed at start-up; the multi-part downloader then refuses to run.
std::unique_ptr<CDownloader> CreateDownloader(int32_t downloadType, DownloadCallback callback,
                                              const DownloadOptions& source, const std::string& targetPath,
                                              bool curlReady = true);
