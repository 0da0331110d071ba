#pragma once
// The last step of every download, the same for all three downloaders: whether the finished file at
// the package's name is the package. The file must be the one the downloader wrote (the same
// device, inode and owner, at the length the server stated), its digest the one the final address
// names, and, with a maker's key, its signature valid. Every check is made on one descriptor,
// opened once, without blocking and without following a link, and that descriptor is what setup
// later runs: no name is looked up again between the check and the start, so whoever can write
// the install folder can't put another file in between.
#include <atomic>
#include <cstdint>
#include <string>

#include "download/curl_options.h"
#include "download/owned_file.h"
#include "download/package_signature.h"
#include "download/package_signing.h"
#include "utils/unique_fd.h"

// What a downloader knows of the file it finished.
struct WrittenPackage {
  std::string path;       // the package's name in the install folder
  FileIdentity identity;  // of the file the downloader wrote, taken when it opened it
  int64_t length = -1;    // the bytes it must hold; -1: whatever it holds
  std::string realUrl;    // the final address, which names the digest
  // Taken through the writer's descriptor while it wrote: the digest of the kind the address names
  // and, for a signature, the BLAKE2b-512. Empty when unknown: the file is then hashed here.
  std::string digest;
  std::string blake2b512;
};

enum class PackageVerdict {
  kVerified,           // the digest holds, and the signature with a key
  kUnchecked,          // the address names no digest and no key is set: nothing to check against
  kNotTheWrittenFile,  // the name holds another file, or this one not whole: as a wrong digest
  kWrongDigest,
  kSignatureRefused,
  kStopped,  // the downloader is going away; nothing is reported
};

struct PackageVerification {
  PackageVerdict verdict = PackageVerdict::kNotTheWrittenFile;
  SignatureVerdict signature = SignatureVerdict::kValid;  // why, for kSignatureRefused
  // For kVerified and kUnchecked: read-only, close-on-exec, on the file that was checked.
  Utils::UniqueFd file;

  bool Passed() const { return verdict == PackageVerdict::kVerified || verdict == PackageVerdict::kUnchecked; }
};

PackageVerification VerifyPackage(const WrittenPackage& written, const PackageSigning& signing,
                                  const TransferLimits& limits, const std::atomic<bool>* stop);

// Opens the entry at `path` for reading only when it is the written file: a plain file (a link is
// not followed, a pipe or device does not block the open and is refused), of this identity and,
// unless -1, this length, with no other name and writable by its owner alone. Empty otherwise.
Utils::UniqueFd OpenWrittenFile(const std::string& path, const FileIdentity& identity, int64_t length);
