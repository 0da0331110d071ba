#pragma once
// What a package download is told besides its target path: where to ask for the package, whose
// signature it must carry, and how fast it may come.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct DownloadOptions {
  DownloadOptions() = default;
  // One service address, the common case: every caller that knows only an address passes it as it is.
  DownloadOptions(std::string url) : services{std::move(url)} {}  // NOLINT(google-explicit-constructor)
  DownloadOptions(const char* url) : services{url} {}             // NOLINT(google-explicit-constructor)

  // Download-link service addresses, asked in order: a service that can't be asked, or whose
  // package can't be fetched, gives way to the next one.
  std::vector<std::string> services;
  // The maker's minisign public key (its text); a package then counts as downloaded only with a
  // valid detached signature beside it. Empty: no signature is asked for.
  std::string signatureKey;
  // Bytes per second for all transfers of the package together; 0: no limit.
  int64_t maxBytesPerSecond = 0;
};

