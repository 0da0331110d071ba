#pragma once
// The detached signature beside a package: the package's final address with ".minisig" appended,
// fetched through the same transfer settings as every other request of the installer, and the
// check of the downloaded package against it.
#include <atomic>
#include <cstddef>
#include <optional>
#include <string>

#include "download/curl_options.h"
#include "download/package_signature.h"

// A .minisig is a few hundred bytes; anything much larger is not one, and is not read whole.
inline constexpr size_t kMaxSignatureBytes = 16 * 1024;

// The signature's address: ".minisig" appended to the path of `packageUrl`, before any query or
// fragment ("…/setup.exe?t=1" gives "…/setup.exe.minisig?t=1").
std::string SignatureUrlOf(const std::string& packageUrl);

// The signature of the package at `packageUrl`, fetched with one GET that follows redirects, with
// the connect time-out of every request, the low-speed limit of `limits.lowSpeedSeconds` and an
// overall limit of `limits.headSeconds`, and that ends at once when `stop` (may be null) is raised.
// Nothing when it can't be had: no connection, a status outside 2xx, a body larger than
// kMaxSignatureBytes, stopped.
std::optional<std::string> FetchPackageSignature(const std::string& packageUrl, const TransferLimits& limits,
                                                 const std::atomic<bool>* stop);

// Fetches the signature of the package at `packageUrl` and checks the package open at `packageFd`
// against it (see VerifyPackageSignature): kMissing when the fetch gives nothing. A signature that
// verifies must also be for this release (see signed_release.h): made for the file name that ends
// `packageUrl`, not older than the newest signature accepted before (see accepted_signatures.h)
// nor than the build's floor; its time of signing is then recorded as accepted. The verdict is
// logged with the signature's address and what its trusted comment names.
SignatureVerdict CheckPackageSignature(const SignatureKey& key, const std::string& packageUrl, int packageFd,
                                       const std::string& blake2b512Hex, const TransferLimits& limits,
                                       const std::atomic<bool>* stop);
