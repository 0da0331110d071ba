#include "download/package_verification.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "download/package_digest.h"
#include "utils/log.h"
#include "utils/sys_calls.h"

Utils::UniqueFd OpenWrittenFile(const std::string& path, const FileIdentity& identity, int64_t length) {
  // O_NONBLOCK: a pipe planted at the name would otherwise hold the open until someone writes to it.
  Utils::UniqueFd file(Utils::Sys::Open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0));
  if (!file) return {};
  struct stat info {};
  if (fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
  const FileIdentity found{info.st_dev, info.st_ino, info.st_uid};
  // A second name may belong to someone who could then change the bytes through it later; a file
  // that others may write could be changed after the check.
  if (found != identity || info.st_nlink != 1 || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) return {};
  if (length >= 0 && info.st_size != length) return {};
  return file;
}

PackageVerification VerifyPackage(const WrittenPackage& written, const PackageSigning& signing,
                                  const TransferLimits& limits, const std::atomic<bool>* stop) {
  PackageVerification result;
  result.file = OpenWrittenFile(written.path, written.identity, written.length);
  if (!result.file) {
    Utils::LogFormat("the file at %s is not the package this download wrote\r\n", written.path.c_str());
    result.verdict = PackageVerdict::kNotTheWrittenFile;
    return result;
  }
  const auto expected = ExpectedDigestOf(written.realUrl);
  // Without a digest in the address, the signature alone decides when a key is set.
  if (!expected && !signing.Required()) {
    result.verdict = PackageVerdict::kUnchecked;
    return result;
  }
  if (expected) {
    // A digest that could not be taken while the file was written is taken from the very
    // descriptor that setup will run; a file that can't be read can't be shown to be the package.
    const std::string actual =
        written.digest.empty() ? DescriptorDigest(result.file.Get(), expected->kind) : written.digest;
    if (!DigestMatches(*expected, actual)) {
      result.file.Reset();
      result.verdict = PackageVerdict::kWrongDigest;
      return result;
    }
  }
  if (signing.Required()) {
    result.signature = signing.Check(written.realUrl, result.file.Get(), written.blake2b512, limits, stop);
    if (stop && *stop) {
      result.file.Reset();
      result.verdict = PackageVerdict::kStopped;
      return result;
    }
    if (result.signature != SignatureVerdict::kValid) {
      result.file.Reset();
      result.verdict = PackageVerdict::kSignatureRefused;
      return result;
    }
  }
  result.verdict = PackageVerdict::kVerified;
  return result;
}
