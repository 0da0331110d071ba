#pragma once
// Keys and signatures made by the real minisign tool, as a maker makes them.
#include <string>

namespace downloadtest {

struct MinisignKey {
  std::string publicPath;  // the .pub file
  std::string secretPath;  // the secret key, without a password
  std::string publicLine;  // the base64 line of the .pub file ("RW...")
};

// Whether the minisign tool is on PATH.
bool MinisignAvailable();
// A new key pair in a fresh folder.
MinisignKey MakeMinisignKey();
// Signs `file` into `signaturePath`, pre-hashed (the tool's default) or in the legacy form; false
// when the tool failed.
bool SignWithMinisign(const MinisignKey& key, const std::string& file, const std::string& signaturePath,
                      bool legacy = false);

}  // namespace downloadtest
