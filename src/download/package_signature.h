#pragma once
// The maker's signature of a setup package: a detached signature in the format of the minisign
// tool, checked against the maker's public key. The digest in a package's address only proves
// that the bytes arrived whole; whoever can answer the link request can name any package and its
// correct digest. A signature made by the maker's offline key proves who made the package.
//
// A public key is the base64 of "Ed", an 8-byte key id and a 32-byte Ed25519 key. A signature
// file has four lines: "untrusted comment: ...", the base64 of the algorithm ("ED": Ed25519 over
// the BLAKE2b-512 of the file; "Ed": the older form, Ed25519 over the file itself), the key id
// and the 64-byte signature; "trusted comment: ..."; and the base64 of the global signature over
// the signature and the trusted comment, which keeps that comment from being altered.
#include <array>
#include <optional>
#include <string>
#include <string_view>

struct SignatureKey {
  std::array<unsigned char, 8> keyId;
  std::array<unsigned char, 32> publicKey;
};

// The key from the minisign public-key text: either the whole .pub file ("untrusted comment: ..."
// line, then the base64 line) or the base64 line alone ("RWQ..."); surrounding white space and a
// CR before LF are allowed. Nothing for anything else (wrong length, algorithm not "Ed", bad
// base64).
std::optional<SignatureKey> ParseSignatureKey(std::string_view text);

struct PackageSignature {
  bool prehashed = true;  // "ED": over the BLAKE2b-512 of the file; "Ed": over the file itself
  std::array<unsigned char, 8> keyId;
  std::array<unsigned char, 64> signature;
  std::string trustedComment;                     // the text after "trusted comment: "
  std::array<unsigned char, 64> globalSignature;  // over signature || trustedComment
};

// The signature from the text of a .minisig file (a CR before each LF is allowed); nothing when it
// is not one.
std::optional<PackageSignature> ParsePackageSignature(std::string_view text);

enum class SignatureVerdict {
  kValid,
  kMissing,     // no signature could be fetched
  kMalformed,   // not a minisign signature
  kWrongKey,    // made by another key (key id differs)
  kInvalid,     // the signature or the global signature does not verify over these bytes
  kUnreadable,  // the package file can't be read
  // Valid signatures of the wrong release (see signed_release.h):
  kUnnamed,      // its trusted comment names no file or no time of signing
  kOtherFile,    // made for a file of another name than the package's
  kOlder,        // older than a signature already accepted for the product on this account
  kBeforeFloor,  // older than the oldest this installer takes at all
};

// Checks `signatureText` against the package open for reading at `packageFd` (read with pread
// only: the descriptor's offset is neither relied upon nor moved). For the pre-hashed form,
// `blake2b512Hex` is the BLAKE2b-512 of the file taken while it was written (lower-case
// hexadecimal, 128 digits); when it is empty the digest is taken from the descriptor. The older
// form verifies over the file's bytes, mapped read-only. The global signature is checked too, as
// minisign does.
SignatureVerdict VerifyPackageSignature(const SignatureKey& key, std::string_view signatureText, int packageFd,
                                        const std::string& blake2b512Hex);

// "valid", "missing", "malformed", "wrong key", "invalid", "unreadable", "without file and
// timestamp", "for another file", "older than one already accepted" or "older than this installer
// accepts", for logs and messages.
const char* SignatureVerdictName(SignatureVerdict verdict);
