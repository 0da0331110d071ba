// Runs one downloader to completion and says how it ended, for the comparison in run.sh:
//   download_bench curl|mt|win <link> <target> [-signaturekey=<key>] [-maxspeed=<bytes per second>]
//                                                 exit 0 after 1003, 1 otherwise
//   download_bench md5 <file>                     prints the file's MD5
// The two options are the installer's own switches: the maker's minisign public key, which the
// package's detached signature must verify against, and the cap on the transfer's speed.
#include <curl/curl.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

#include "download/curl_downloader.h"
#include "download/download_options.h"
#include "download/mt_curl_downloader.h"
#include "download/win_downloader.h"
#include "utils/md5.h"

namespace {

int Download(int type, const DownloadOptions& options, const std::string& target) {
  std::mutex mutex;
  std::condition_variable ended;
  int32_t last = 0;
  double value = 0.0;
  auto callback = [&](int32_t code, double v, const std::string&) {
    if (code != DL_CODE_SUCCESS && code != DL_CODE_FAIL && code != DL_CODE_RETRY) return;
    std::lock_guard lock(mutex);
    last = code;
    value = v;
    ended.notify_all();
  };
  const auto start = std::chrono::steady_clock::now();
  std::unique_ptr<CDownloader> downloader = CreateDownloader(type, callback, options, target);
  downloader->Start();
  {
    std::unique_lock lock(mutex);
    ended.wait(lock, [&] { return last != 0; });
  }
  downloader.reset();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  fprintf(stdout, "status %d value %.0f seconds %.3f\n", last, value, seconds);
  return last == DL_CODE_SUCCESS ? 0 : 1;
}

// Reads the options after the target; false on anything else.
bool ReadOptions(int argc, char** argv, DownloadOptions& options) {
  for (int i = 4; i < argc; ++i) {
    const std::string_view option = argv[i];
    if (option.starts_with("-signaturekey=")) {
      options.signatureKey = option.substr(option.find('=') + 1);
    } else if (option.starts_with("-maxspeed=")) {
      const std::string value(option.substr(option.find('=') + 1));
      char* end = nullptr;
      options.maxBytesPerSecond = std::strtoll(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0' || options.maxBytesPerSecond < 0) return false;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && strcmp(argv[1], "md5") == 0) {
    const std::string digest = Utils::FileMd5(argv[2]);
    printf("%s\n", digest.c_str());
    return digest.empty() ? 1 : 0;
  }
  DownloadOptions options(argc >= 3 ? argv[2] : "");
  if (argc < 4 || !ReadOptions(argc, argv, options)) {
    fprintf(stderr,
            "usage: download_bench curl|mt|win <link> <target> [-signaturekey=<key>] [-maxspeed=<bytes per second>]\n"
            "       download_bench md5 <file>\n");
    return 2;
  }
  const std::string kind = argv[1];
  const int type = kind == "win" ? 2 : kind == "mt" ? 3 : 1;
  curl_global_init(CURL_GLOBAL_DEFAULT);
  const int result = Download(type, options, argv[3]);
  curl_global_cleanup();
  return result;
}
