/*
 * Turns a download type into the matching downloader, passing on the callback, options and target
 * path; only the multi-part one is also told whether libcurl initialised.
 */
#include "download/downloader.h"

#include "download/curl_downloader.h"
#include "download/mt_curl_downloader.h"
#include "download/win_downloader.h"

std::unique_ptr<CDownloader> CreateDownloader(int32_t downloadType, DownloadCallback callback,
                                              const DownloadOptions& source, const std::string& targetPath,
                                              bool curlReady) {
  switch (downloadType) {
    case 2:
      return std::make_unique<CWinDownloader>(std::move(callback), source, targetPath);
    case 3:
      return std::make_unique<CMTCurlDownloader>(std::move(callback), source, targetPath, curlReady);
    // Any other type, unknown values included, falls back to the single-stream downloader rather
    // than failing.
    default:
      return std::make_unique<CCurlDownloader>(std::move(callback), source, targetPath);
  }
}
