// The maker's public key and a package's detached signature, both read from outside text: any
// bytes are either refused or read exactly as they are written (a key or signature parsed from a
// text gives that text's lines back when encoded again), and against a fixed key and an empty
// package only the two signatures that key really made are valid. The corpus starts from the
// key and those signatures (seeds/package_signature/, made with minisign over an empty file).
#include <openssl/evp.h>
#include <sys/mman.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "download/package_signature.h"
#include "fuzz_failure.h"

namespace {

constexpr std::string_view kSeedKey = "RWRpwYYaE376TQM9+0p8FmhUuMjh72UZFouhxprZvQh7Jd3/p56ec3mn";
// The signature and global signature lines of the seeds, both with the trusted comment "file:empty".
constexpr std::string_view kSeedSignatures[][2] = {
    {"RURpwYYaE376TeiZal6KvO6Qt/BiH8aZwxeXN+C1yVeAbK1O2jOPXuKrA1Q0udmhZX0O+2epAqGeDtvUHfu/q01BORaoxBCY9go=",
     "NwAaGqmZSIE6iLr13+KnsdMOBh7fRsKbcN7Ma8tTJL0GKtBw86scsqLIxStIBEWPFahKMsbS0cbKIO7jS/APAg=="},
    {"RWRpwYYaE376TSu7xK9R+JSnRvoksKQQ87/7QreaKp10HNKjkBTFbspOypbrLHV5wx4P3Pb9lI20NOcmI8DCgcBcxTy4R99ovwg=",
     "aj7RE9336GCpc1HFItJOJQPiHHkf34SG2hak5wCnAA3y6lmDpLA/CXeRQOrBTkzMhOK59EzrKvn7HK69xVhTCw=="},
};
constexpr std::string_view kSeedComment = "file:empty";

std::string Base64(const std::string& bytes) {
  std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  text.resize(static_cast<size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                                  reinterpret_cast<const unsigned char*>(bytes.data()),
                                                  static_cast<int>(bytes.size()))));
  return text;
}

template <size_t N>
std::string Bytes(const std::array<unsigned char, N>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The lines of the text without trailing blanks, each without its line feed and a CR before it.
std::vector<std::string> LinesOf(std::string_view text) {
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  std::vector<std::string> lines;
  for (;;) {
    const size_t end = text.find('\n');
    std::string line(text.substr(0, end));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    if (end == std::string_view::npos) return lines;
    text.remove_prefix(end + 1);
  }
}

// An empty package, the one the seed signatures were made for.
int EmptyPackage() {
  static const int fd = memfd_create("package", MFD_CLOEXEC);
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (const auto key = ParseSignatureKey(text)) {
    const std::vector<std::string> lines = LinesOf(text);
    const std::string line = lines.back().substr(lines.back().find_first_not_of(" \t\n\v\f\r"));
    if (Base64("Ed" + Bytes(key->keyId) + Bytes(key->publicKey)) != line) PropertyBroken("a key read otherwise");
  }

  const auto signature = ParsePackageSignature(text);
  if (signature) {
    const std::vector<std::string> lines = LinesOf(text);
    if (lines.size() != 4) PropertyBroken("a signature of other than four lines");
    const std::string algorithm = signature->prehashed ? "ED" : "Ed";
    if (Base64(algorithm + Bytes(signature->keyId) + Bytes(signature->signature)) != lines[1])
      PropertyBroken("a signature line read otherwise");
    if ("trusted comment: " + signature->trustedComment != lines[2]) PropertyBroken("a trusted comment read otherwise");
    if (Base64(Bytes(signature->globalSignature)) != lines[3]) PropertyBroken("a global signature read otherwise");
  }

  static const auto seedKey = ParseSignatureKey(kSeedKey);
  if (!seedKey) PropertyBroken("the seed key is refused");
  const SignatureVerdict verdict = VerifyPackageSignature(*seedKey, text, EmptyPackage(), "");
  if (verdict == SignatureVerdict::kMissing || verdict == SignatureVerdict::kUnreadable)
    PropertyBroken("a verdict that no text can give");
  if ((verdict == SignatureVerdict::kMalformed) != !signature) PropertyBroken("malformed is not unparsable");
  if (verdict == SignatureVerdict::kValid) {
    const std::vector<std::string> lines = LinesOf(text);
    bool seed = false;
    for (const auto& lines0 : kSeedSignatures) seed = seed || (lines[1] == lines0[0] && lines[3] == lines0[1]);
    if (!seed || signature->trustedComment != kSeedComment) PropertyBroken("a signature the key never made is valid");
  }
  return 0;
}
