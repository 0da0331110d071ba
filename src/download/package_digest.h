#pragma once
// The digest a download service names in the package's final address, and the hashing that
// checks it. The folder segment before the file name (…/<digest>/<file name>) carries either the
// MD5 of the package, 32 hexadecimal digits, or its SHA-256, 64 hexadecimal digits. Both are
// hashed through OpenSSL's EVP interface, which uses the processor's SHA instructions where
// they exist. BLAKE2b-512 is what a maker's pre-hashed signature is made over; no address names
// it.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

enum class DigestKind { kMd5, kSha256, kBlake2b512 };

struct ExpectedDigest {
  DigestKind kind;
  std::string hex;  // as the address gives it
};

// The digest the final address names, or nothing when its folder segment is neither: a segment of
// 64 hexadecimal digits is a SHA-256; any other segment of 32 characters is an MD5, as it always
// was (an MD5 segment that is not hexadecimal simply never matches).
std::optional<ExpectedDigest> ExpectedDigestOf(const std::string& realUrl);

// Whether `actual` (lower-case hexadecimal, as HexDigest gives it) is the digest expected. An MD5
// is compared exactly, so its digits must be lower-case; a SHA-256 (or any newer kind) is a newer
// convention of the service, whose digits may come in either case.
bool DigestMatches(const ExpectedDigest& expected, const std::string& actual);

// Length of the hexadecimal form of a digest.
size_t HexLength(DigestKind kind);

// An incremental digest of either kind.
class StreamDigest {
 public:
  explicit StreamDigest(DigestKind kind);
  ~StreamDigest();
  StreamDigest(const StreamDigest&) = delete;
  StreamDigest& operator=(const StreamDigest&) = delete;

  void Update(const void* data, size_t length);
  // Lower-case hexadecimal; empty when OpenSSL failed. The digest starts over afterwards.
  std::string HexDigest();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The digest of a file's bytes in lower-case hexadecimal; empty when the file can't be opened or
// read, or when the path is a symbolic link.
std::string FileDigest(const std::string& path, DigestKind kind);
// The same for the file open for reading at `fd`, read from its first byte to its end (which
// moves the descriptor's offset). Hashing the very descriptor that is used afterwards leaves no
// moment in which another file could take the checked one's place.
std::string DescriptorDigest(int fd, DigestKind kind);
