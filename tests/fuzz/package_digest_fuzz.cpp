// The digest a download service names in the package's final address (…/<digest>/<file>): any
// address gives either no digest or one whose kind and length agree with its folder segment, and a
// digest is matched only by the digest it names.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>

#include "download/package_digest.h"
#include "fuzz_failure.h"
#include "utils/url.h"

namespace {

bool IsHex(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
}

std::string LowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string url(reinterpret_cast<const char*>(data), size);
  const std::string segment = Utils::UrlParentSegment(url);
  const auto expected = ExpectedDigestOf(url);
  if (!expected) {
    if (segment.size() == 32 || (segment.size() == 64 && IsHex(segment))) PropertyBroken("a digest segment was missed");
    return 0;
  }
  if (expected->hex != segment) PropertyBroken("the digest is not the address's segment");
  if (expected->hex.size() != HexLength(expected->kind)) PropertyBroken("kind and length disagree");
  if (expected->kind == DigestKind::kSha256 && !IsHex(expected->hex))
    PropertyBroken("a SHA-256 that is not hexadecimal");

  // What hashing gives is lower-case hexadecimal of the kind's length: the digest the address names
  // matches it (an MD5 only when the address writes it in lower case), no other does, and neither
  // does anything of another length.
  const std::string named = LowerCase(expected->hex);
  if (IsHex(expected->hex) &&
      DigestMatches(*expected, named) != (expected->kind == DigestKind::kSha256 || named == expected->hex)) {
    PropertyBroken("the digest the address names is judged wrongly");
  }
  const std::string other(expected->hex.size(), named.starts_with('0') ? '1' : '0');
  if (DigestMatches(*expected, other)) PropertyBroken("another digest matches");
  if (DigestMatches(*expected, named + "0") || DigestMatches(*expected, named.substr(1)))
    PropertyBroken("a digest of another length matches");
  return 0;
}
