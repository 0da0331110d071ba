#pragma once
// Whether a downloaded package must carry the maker's signature, and the check every downloader
// makes once the file is complete: the detached minisign signature at the package's final address
// + ".minisig", fetched through the installer's transfer settings and verified over the whole file
// with the maker's key. A key that is set but can't be read refuses every package: a typo in an
// administrator's key must never turn the check off.
#include <atomic>
#include <optional>
#include <string>

#include "download/curl_options.h"
#include "download/download_status.h"
#include "download/package_signature.h"

class PackageSigning {
 public:
  // `keyText`: the minisign public-key text; empty asks for no signature.
  explicit PackageSigning(const std::string& keyText);

  bool Required() const { return required_; }
  // The verdict for the complete file open for reading at `packageFd`, fetched from `realUrl`;
  // `blake2b512Hex` is its BLAKE2b-512 taken while it was written (empty: hashed here).
  SignatureVerdict Check(const std::string& realUrl, int packageFd, const std::string& blake2b512Hex,
                         const TransferLimits& limits, const std::atomic<bool>* stop) const;

 private:
  bool required_ = false;
  std::optional<SignatureKey> key_;
};

// The end of a run whose package the signature check refused, the same for every downloader: a
// notice naming the verdict, then the failure (kSignatureRefusedCode, kSignatureRefusedText).
void ReportRefusedSignature(const DownloadCallback& callback, SignatureVerdict verdict);
