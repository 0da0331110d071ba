#pragma once
// Keys and signatures made by the real minisign tool, as a maker makes them.
#include <cstdint>
#include <string>

namespace downloadtest {

struct MinisignKey {
  std::string publicPath;  // the .pub file
  std::string secretPath;  // the secret key, without a password
  std::string publicLine;  // the base64 line of the .pub file ("RW...")
  // The time of signing SignWithMinisign writes for this key: the moment the key was made, so that
  // every signature of one key is of one release, whichever second the tool happens to run in.
  uint64_t signedAt = 0;
};

// Whether the minisign tool is on PATH.
bool MinisignAvailable();
// A new key pair in a fresh folder.
MinisignKey MakeMinisignKey();

// The trusted comment minisign writes by default when it signs a file called `fileName` at
// `timestamp`: "timestamp:N<TAB>file:NAME", and "<TAB>hashed" after it for the pre-hashed form.
std::string DefaultTrustedComment(uint64_t timestamp, const std::string& fileName, bool legacy = false);

// Signs `file` into `signaturePath`, pre-hashed (the tool's default) or in the legacy form, with
// the default trusted comment at the key's signedAt; false when the tool failed.
bool SignWithMinisign(const MinisignKey& key, const std::string& file, const std::string& signaturePath,
                      bool legacy = false);
// The same with `trustedComment` given to the tool (-t) as it is.
bool SignWithTrustedComment(const MinisignKey& key, const std::string& file, const std::string& signaturePath,
                            const std::string& trustedComment, bool legacy = false);
// The same with the trusted comment the tool writes by itself: its clock, the file's own name.
bool SignAsMinisignDoes(const MinisignKey& key, const std::string& file, const std::string& signaturePath,
                        bool legacy = false);

}  // namespace downloadtest
