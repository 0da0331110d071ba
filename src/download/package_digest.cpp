/*
 * Finds the digest that the final address names, compares it with one computed here, and hashes
 * byte streams and files through OpenSSL's EVP interface. StreamDigest keeps one EVP context that
 * Restart sets up again after each HexDigest, so one object can hash several streams in turn. A
 * failed setup or update is remembered and makes HexDigest empty. FileDigest opens the path
 * without following a link and hands the descriptor to DescriptorDigest, which rewinds it and
 * hashes 1 MiB blocks to the end.
 */
#include "download/package_digest.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <vector>

#include "utils/sys_calls.h"
#include "utils/url.h"

namespace {

constexpr size_t kMd5HexLength = 32;
constexpr size_t kSha256HexLength = 64;
constexpr size_t kBlake2b512HexLength = 128;
constexpr size_t kReadBlockBytes = 1024 * 1024;

bool IsHex(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
}

// MD5 is also what any value outside the three named kinds gets, since the switch falls through to
// it.
const EVP_MD* Algorithm(DigestKind kind) {
  switch (kind) {
    case DigestKind::kSha256:
      return EVP_sha256();
    case DigestKind::kBlake2b512:
      return EVP_blake2b512();
    case DigestKind::kMd5:
      break;
  }
  return EVP_md5();
}

std::string LowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

}  // namespace

std::optional<ExpectedDigest> ExpectedDigestOf(const std::string& realUrl) {
  std::string segment = Utils::UrlParentSegment(realUrl);
  // SHA-256 is tried first, so a 64-digit hexadecimal segment is never read as anything else.
  if (segment.size() == kSha256HexLength && IsHex(segment)) return ExpectedDigest{DigestKind::kSha256, segment};
  if (segment.size() == kMd5HexLength) return ExpectedDigest{DigestKind::kMd5, segment};
  return std::nullopt;
}

bool DigestMatches(const ExpectedDigest& expected, const std::string& actual) {
  // The length check rejects a digest of the wrong kind before any comparison: a 64-digit actual
  // never equals a 32-digit MD5.
  if (actual.size() != HexLength(expected.kind)) return false;
  if (expected.kind == DigestKind::kMd5) return expected.hex == actual;
  // Only the expected side is lowered; `actual` is already lower-case as HexDigest gives it.
  return LowerCase(expected.hex) == actual;
}

size_t HexLength(DigestKind kind) {
  switch (kind) {
    case DigestKind::kSha256:
      return kSha256HexLength;
    case DigestKind::kBlake2b512:
      return kBlake2b512HexLength;
    case DigestKind::kMd5:
      break;
  }
  return kMd5HexLength;
}

struct StreamDigest::State {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  const EVP_MD* algorithm = nullptr;
  bool failed = false;
  ~State() { EVP_MD_CTX_free(context); }
  // A missing context or a failed initialisation sets `failed`, which makes Update do nothing and
  // HexDigest empty until a Restart succeeds.
  void Restart() { failed = !context || EVP_DigestInit_ex(context, algorithm, nullptr) != 1; }
};

StreamDigest::StreamDigest(DigestKind kind) : state_(std::make_unique<State>()) {
  state_->algorithm = Algorithm(kind);
  state_->Restart();
}

StreamDigest::~StreamDigest() = default;

void StreamDigest::Update(const void* data, size_t length) {
  if (!state_->failed && EVP_DigestUpdate(state_->context, data, length) != 1) state_->failed = true;
}

std::string StreamDigest::HexDigest() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  const bool ok = !state_->failed && EVP_DigestFinal_ex(state_->context, digest, &length) == 1;
  // Restarting before the result is checked leaves the object usable for the next stream even
  // after a failure.
  state_->Restart();
  if (!ok) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    // High half first: the byte 0x3A gives "3a".
    text += kHex[digest[i] >> 4];
    text += kHex[digest[i] & 0x0F];
  }
  return text;
}

std::string FileDigest(const std::string& path, DigestKind kind) {
  if (path.empty()) return {};
  // Only a file at the path itself is hashed, never what a link planted in its place names.
  const int fd = Utils::Sys::Open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return {};
  std::string digest = DescriptorDigest(fd, kind);
  Utils::Sys::Close(fd);
  return digest;
}

std::string DescriptorDigest(int fd, DigestKind kind) {
  // The offset may be anywhere after writes or reads; a descriptor that can't be rewound gives an
  // empty digest.
  if (lseek(fd, 0, SEEK_SET) != 0) return {};
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  std::vector<unsigned char> buffer(kReadBlockBytes);
  StreamDigest digest(kind);
  for (;;) {
    const ssize_t n = Utils::Sys::Read(fd, buffer.data(), buffer.size());
    if (n == 0) break;
    // An interrupted read is retried; any other error gives an empty digest rather than one over
    // part of the bytes.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {};
    digest.Update(buffer.data(), static_cast<size_t>(n));
  }
  return digest.HexDigest();
}
