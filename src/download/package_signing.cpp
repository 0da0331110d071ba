#include "download/package_signing.h"

#include <fcntl.h>

#include "download/signature_fetch.h"
#include "utils/log.h"
#include "utils/sys_calls.h"
#include "utils/unique_fd.h"

PackageSigning::PackageSigning(const std::string& keyText)
    : required_(!keyText.empty()), key_(ParseSignatureKey(keyText)) {
  if (required_ && !key_) Utils::LogText("the signature key can't be read: every package is refused");
}

SignatureVerdict PackageSigning::Check(const std::string& realUrl, const std::string& narrowPath,
                                       const std::string& blake2b512Hex, const TransferLimits& limits,
                                       const std::atomic<bool>* stop) const {
  if (!key_) return SignatureVerdict::kWrongKey;
  // The file the downloader finished, never what a link planted at its name points to.
  const Utils::UniqueFd package(Utils::Sys::Open(narrowPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!package) return SignatureVerdict::kUnreadable;
  return CheckPackageSignature(*key_, realUrl, package.Get(), blake2b512Hex, limits, stop);
}

void ReportRefusedSignature(const DownloadCallback& callback, SignatureVerdict verdict) {
  callback(DL_CODE_VERIFY, 0.0, std::string(kSignatureRefusedText) + ":" + SignatureVerdictName(verdict));
  callback(DL_CODE_FAIL, kSignatureRefusedCode, kSignatureRefusedText);
}
