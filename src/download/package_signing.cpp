/*
 * Turns the maker's key text into a signing policy and applies it to a finished package; every
 * downloader reports a refusal the same way.
 */
#include "download/package_signing.h"

#include "download/signature_fetch.h"
#include "utils/log.h"

PackageSigning::PackageSigning(const std::string& keyText)
    : required_(!keyText.empty()), key_(ParseSignatureKey(keyText)) {
  if (required_ && !key_) Utils::LogText("the signature key can't be read: every package is refused");
}

SignatureVerdict PackageSigning::Check(const std::string& realUrl, int packageFd, const std::string& blake2b512Hex,
                                       const TransferLimits& limits, const std::atomic<bool>* stop) const {
  // Also reached when a key was set but could not be parsed: required_ stays true, so the package
  // is refused.
  if (!key_) return SignatureVerdict::kWrongKey;
  if (packageFd < 0) return SignatureVerdict::kUnreadable;
  return CheckPackageSignature(*key_, realUrl, packageFd, blake2b512Hex, limits, stop);
}

void ReportRefusedSignature(const DownloadCallback& callback, SignatureVerdict verdict) {
  callback(DL_CODE_VERIFY, 0.0, std::string(kSignatureRefusedText) + ":" + SignatureVerdictName(verdict));
  callback(DL_CODE_FAIL, kSignatureRefusedCode, kSignatureRefusedText);
}
