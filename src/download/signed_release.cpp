/*
 * Reads minisign trusted comments into a signing time and file name, takes the decoded file name
 * from a package address, and judges a verified signature against both. JudgeSignedRelease applies
 * its rules in a fixed order, so the first one that fails names the verdict.
 */
#include "download/signed_release.h"

#include <charconv>

namespace {

constexpr std::string_view kTimestampField = "timestamp:";
constexpr std::string_view kFileField = "file:";

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<uint64_t> ParseSigningTime(std::string_view digits) {
  // Only digits pass, so from_chars fails solely on overflow: twenty nines exceed 2^64−1 and give
  // nothing.
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

std::optional<SignedRelease> ParseTrustedComment(std::string_view comment) {
  std::optional<uint64_t> timestamp;
  std::optional<std::string> fileName;
  bool twice = false;
  for (;;) {
    const size_t tab = comment.find('\t');
    const std::string_view field = comment.substr(0, tab);
    if (field.starts_with(kTimestampField)) {
      // A repeated field only marks the comment; parsing goes on and the mark rejects it at the
      // end.
      twice |= timestamp.has_value();
      timestamp = ParseSigningTime(field.substr(kTimestampField.size()));
      // One malformed timestamp rejects the whole comment at once.
      if (!timestamp) return std::nullopt;
    } else if (field.starts_with(kFileField)) {
      twice |= fileName.has_value();
      fileName = std::string(field.substr(kFileField.size()));
    }
    // The last field has no tab after it, so it is handled before the loop ends.
    if (tab == std::string_view::npos) break;
    comment.remove_prefix(tab + 1);
  }
  // Two of either leave it open which release was meant.
  if (twice || !timestamp || !fileName || fileName->empty()) return std::nullopt;
  return SignedRelease{*timestamp, std::move(*fileName)};
}

std::string PackageFileName(std::string_view url) {
  url = url.substr(0, url.find_first_of("?#"));
  const size_t slash = url.rfind('/');
  if (slash != std::string_view::npos) url.remove_prefix(slash + 1);
  std::string name;
  for (size_t i = 0; i < url.size(); ++i) {
    // Decodes %XX only when two hex digits follow: "%20" gives a space, while "%zz" or a trailing
    // "%2" is kept as written.
    if (url[i] == '%' && i + 2 < url.size() && HexDigit(url[i + 1]) >= 0 && HexDigit(url[i + 2]) >= 0) {
      name.push_back(static_cast<char>(HexDigit(url[i + 1]) << 4 | HexDigit(url[i + 2])));
      i += 2;
    } else {
      name.push_back(url[i]);
    }
  }
  return name;
}

SignatureVerdict JudgeSignedRelease(const std::optional<SignedRelease>& release, std::string_view fileName,
                                    uint64_t notBefore, uint64_t newestAccepted) {
  if (!release) return SignatureVerdict::kUnnamed;
  if (release->fileName != fileName) return SignatureVerdict::kOtherFile;
  // Checked before the floor, so a signature older than both reports kOlder.
  if (release->timestamp < newestAccepted) return SignatureVerdict::kOlder;
  if (release->timestamp < notBefore) return SignatureVerdict::kBeforeFloor;
  return SignatureVerdict::kValid;
}
