#include "download/package_signature.h"

#include <openssl/evp.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include "download/package_digest.h"
#include "utils/text.h"

namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::string_view kKeyAlgorithm = "Ed";
constexpr std::string_view kPrehashedAlgorithm = "ED";
constexpr std::string_view kLegacyAlgorithm = "Ed";
constexpr size_t kAlgorithmBytes = 2;
constexpr size_t kKeyBytes = kAlgorithmBytes + 8 + 32;
constexpr size_t kSignatureBytes = 64;
constexpr size_t kSignatureLineBytes = kAlgorithmBytes + 8 + kSignatureBytes;
constexpr size_t kBlake2b512Bytes = 64;
constexpr size_t kReadBlockBytes = 1024 * 1024;

struct PkeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdContextDeleter {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// The lines of a text, each without its line feed and without a carriage return before it.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (;;) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) return lines;
    text.remove_prefix(end + 1);
  }
}

// The `length` bytes of the base64 text that encodes exactly them. Only the one canonical text of
// those bytes is taken, as minisign takes it: EVP_DecodeBlock alone would skip blanks around the
// text, count padding as zero bytes and ignore bits the padding leaves over.
std::optional<std::vector<unsigned char>> DecodeBase64(std::string_view text, size_t length) {
  if (text.size() != 4 * ((length + 2) / 3)) return std::nullopt;
  std::vector<unsigned char> bytes(text.size() / 4 * 3);
  const int decoded =
      EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (decoded != static_cast<int>(bytes.size())) return std::nullopt;
  bytes.resize(length);
  std::string canonical(text.size() + 1, '\0');  // EVP_EncodeBlock ends the text with a NUL
  EVP_EncodeBlock(reinterpret_cast<unsigned char*>(canonical.data()), bytes.data(), static_cast<int>(length));
  canonical.pop_back();
  if (canonical != text) return std::nullopt;
  return bytes;
}

bool StartsWith(const std::vector<unsigned char>& bytes, std::string_view prefix) {
  return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

// Whether `signature` is the Ed25519 signature of `message` by `publicKey`.
bool Ed25519Verifies(const std::array<unsigned char, 32>& publicKey, const std::array<unsigned char, 64>& signature,
                     const unsigned char* message, size_t length) {
  std::unique_ptr<EVP_PKEY, PkeyDeleter> key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, publicKey.data(), publicKey.size()));
  std::unique_ptr<EVP_MD_CTX, MdContextDeleter> context(EVP_MD_CTX_new());
  if (!key || !context) return false;
  // Ed25519 hashes internally: no digest is named, and the message is given whole.
  if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
  // OpenSSL wants a non-null pointer even for an empty message.
  static const unsigned char kNothing = 0;
  return EVP_DigestVerify(context.get(), signature.data(), signature.size(), length ? message : &kNothing, length) == 1;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::vector<unsigned char>> BytesOfHex(const std::string& hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::vector<unsigned char> bytes(hex.size() / 2);
  for (size_t i = 0; i < bytes.size(); ++i) {
    const int high = HexValue(hex[2 * i]);
    const int low = HexValue(hex[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes[i] = static_cast<unsigned char>(high << 4 | low);
  }
  return bytes;
}

// The BLAKE2b-512 of the file at `fd` in lower-case hexadecimal, read with pread from its first
// byte to its end; empty when it can't be read.
std::string Blake2b512OfDescriptor(int fd) {
  StreamDigest digest(DigestKind::kBlake2b512);
  std::vector<unsigned char> buffer(kReadBlockBytes);
  off_t offset = 0;
  for (;;) {
    const ssize_t n = pread(fd, buffer.data(), buffer.size(), offset);
    if (n == 0) break;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {};
    digest.Update(buffer.data(), static_cast<size_t>(n));
    offset += n;
  }
  return digest.HexDigest();
}

// A file mapped read-only for the length of a check.
class MappedFile {
 public:
  explicit MappedFile(int fd) {
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return;
    length_ = static_cast<size_t>(info.st_size);
    readable_ = true;
    if (length_ == 0) return;
    void* mapped = mmap(nullptr, length_, PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapped == MAP_FAILED) {
      readable_ = false;
      return;
    }
    data_ = static_cast<const unsigned char*>(mapped);
    // The check reads the file once from its first byte to its last.
    madvise(mapped, length_, MADV_SEQUENTIAL);
  }
  ~MappedFile() {
    if (data_) munmap(const_cast<unsigned char*>(data_), length_);
  }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  bool Readable() const { return readable_; }
  const unsigned char* Data() const { return data_; }
  size_t Length() const { return length_; }

 private:
  const unsigned char* data_ = nullptr;
  size_t length_ = 0;
  bool readable_ = false;
};

}  // namespace

std::optional<SignatureKey> ParseSignatureKey(std::string_view text) {
  const std::string trimmed = Utils::Trim(text);
  const std::vector<std::string_view> lines = Lines(trimmed);
  if (lines.size() > 2 || (lines.size() == 2 && !lines[0].starts_with(kUntrustedPrefix))) return std::nullopt;
  const auto bytes = DecodeBase64(lines.back(), kKeyBytes);
  if (!bytes || !StartsWith(*bytes, kKeyAlgorithm)) return std::nullopt;
  SignatureKey key;
  auto at = bytes->begin() + kAlgorithmBytes;
  std::copy_n(at, key.keyId.size(), key.keyId.begin());
  std::copy_n(at + key.keyId.size(), key.publicKey.size(), key.publicKey.begin());
  return key;
}

std::optional<PackageSignature> ParsePackageSignature(std::string_view text) {
  // A file ends with a line feed, and an editor may have added blank lines: what follows the
  // fourth line must be blank.
  const std::string body = Utils::TrimRight(text);
  const std::vector<std::string_view> lines = Lines(body);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) || !lines[2].starts_with(kTrustedPrefix)) {
    return std::nullopt;
  }
  const auto signatureLine = DecodeBase64(lines[1], kSignatureLineBytes);
  const auto global = DecodeBase64(lines[3], kSignatureBytes);
  if (!signatureLine || !global) return std::nullopt;
  PackageSignature signature;
  if (StartsWith(*signatureLine, kPrehashedAlgorithm)) {
    signature.prehashed = true;
  } else if (StartsWith(*signatureLine, kLegacyAlgorithm)) {
    signature.prehashed = false;
  } else {
    return std::nullopt;
  }
  auto at = signatureLine->begin() + kAlgorithmBytes;
  std::copy_n(at, signature.keyId.size(), signature.keyId.begin());
  std::copy_n(at + signature.keyId.size(), signature.signature.size(), signature.signature.begin());
  signature.trustedComment = std::string(lines[2].substr(kTrustedPrefix.size()));
  std::copy_n(global->begin(), signature.globalSignature.size(), signature.globalSignature.begin());
  return signature;
}

SignatureVerdict VerifyPackageSignature(const SignatureKey& key, std::string_view signatureText, int packageFd,
                                        const std::string& blake2b512Hex) {
  const std::optional<PackageSignature> signature = ParsePackageSignature(signatureText);
  if (!signature) return SignatureVerdict::kMalformed;
  if (signature->keyId != key.keyId) return SignatureVerdict::kWrongKey;

  // The global signature binds the trusted comment to the signature, so that neither can be
  // swapped for another one's; it needs no byte of the package, so it is checked first.
  std::vector<unsigned char> signedComment(signature->signature.begin(), signature->signature.end());
  signedComment.insert(signedComment.end(), signature->trustedComment.begin(), signature->trustedComment.end());
  if (!Ed25519Verifies(key.publicKey, signature->globalSignature, signedComment.data(), signedComment.size())) {
    return SignatureVerdict::kInvalid;
  }

  bool verifies = false;
  if (signature->prehashed) {
    // A digest taken while the file was written saves reading it again; anything that is not one
    // is no reason to trust the file, so the digest is then taken here.
    std::optional<std::vector<unsigned char>> digest;
    if (blake2b512Hex.size() == 2 * kBlake2b512Bytes) digest = BytesOfHex(blake2b512Hex);
    if (!digest) digest = BytesOfHex(Blake2b512OfDescriptor(packageFd));
    if (!digest || digest->size() != kBlake2b512Bytes) return SignatureVerdict::kUnreadable;
    verifies = Ed25519Verifies(key.publicKey, signature->signature, digest->data(), digest->size());
  } else {
    const MappedFile file(packageFd);
    if (!file.Readable()) return SignatureVerdict::kUnreadable;
    verifies = Ed25519Verifies(key.publicKey, signature->signature, file.Data(), file.Length());
  }
  return verifies ? SignatureVerdict::kValid : SignatureVerdict::kInvalid;
}

const char* SignatureVerdictName(SignatureVerdict verdict) {
  switch (verdict) {
    case SignatureVerdict::kValid:
      return "valid";
    case SignatureVerdict::kMissing:
      return "missing";
    case SignatureVerdict::kMalformed:
      return "malformed";
    case SignatureVerdict::kWrongKey:
      return "wrong key";
    case SignatureVerdict::kInvalid:
      return "invalid";
    case SignatureVerdict::kUnreadable:
      return "unreadable";
    case SignatureVerdict::kUnnamed:
      return "without file and timestamp";
    case SignatureVerdict::kOtherFile:
      return "for another file";
    case SignatureVerdict::kOlder:
      return "older than one already accepted";
    case SignatureVerdict::kBeforeFloor:
      return "older than this installer accepts";
  }
  return "unknown";
}
