#include "download/resume_record.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>

#include "download/curl_client.h"
#include "download/package_digest.h"
#include "utils/descriptor_text.h"
#include "utils/ini_file.h"
#include "utils/own_files.h"
#include "utils/sys_calls.h"
#include "utils/unique_fd.h"

namespace {

constexpr std::string_view kHeader = "lumetravox resume 1";
// A record is a few hundred bytes; anything much larger is not one.
constexpr size_t kMaxRecordBytes = 16 * 1024;
// Every part file a downloader of either layout may have left.
constexpr const char* kPartSuffixes[] = {".part", "_0", "_1"};

// The next line of `text` (without its '\n'); false at the end or on a line without one.
bool NextLine(std::string_view& text, std::string_view& line) {
  const size_t end = text.find('\n');
  if (end == std::string_view::npos) return false;
  line = text.substr(0, end);
  text.remove_prefix(end + 1);
  return true;
}

bool TakeValue(std::string_view& text, std::string_view key, std::string_view& value) {
  std::string_view line;
  if (!NextLine(text, line) || line.substr(0, key.size()) != key) return false;
  value = line.substr(key.size());
  return true;
}

}  // namespace

bool SamePackage(const ResumeRecord& kept, const ResumeRecord& wanted) {
  if (kept.layout != wanted.layout || kept.length != wanted.length) return false;
  const auto keptDigest = ExpectedDigestOf(kept.realUrl);
  const auto wantedDigest = ExpectedDigestOf(wanted.realUrl);
  if (!keptDigest || !wantedDigest || keptDigest->kind != wantedDigest->kind) return false;
  // A SHA-256 segment may come in either case (see DigestMatches); an MD5 segment is exact.
  const auto digits = [](std::string hex, DigestKind kind) {
    if (kind == DigestKind::kSha256) {
      std::transform(hex.begin(), hex.end(), hex.begin(), [](unsigned char c) { return std::tolower(c); });
    }
    return hex;
  };
  return digits(keptDigest->hex, keptDigest->kind) == digits(wantedDigest->hex, wantedDigest->kind);
}

bool KeptDownload::Matches(const ResumeRecord& wanted) const {
  const auto kept = Read();
  return kept && SamePackage(*kept, wanted);
}

std::string FormatResumeRecord(const ResumeRecord& record) {
  return std::string(kHeader) + "\nlayout=" + record.layout + "\nurl=" + record.realUrl +
         "\nlength=" + std::to_string(record.length) + "\n";
}

std::optional<ResumeRecord> ParseResumeRecord(std::string_view text) {
  std::string_view line;
  if (!NextLine(text, line) || line != kHeader) return std::nullopt;
  std::string_view layout;
  std::string_view url;
  std::string_view length;
  if (!TakeValue(text, "layout=", layout) || !TakeValue(text, "url=", url) || !TakeValue(text, "length=", length) ||
      !text.empty()) {
    return std::nullopt;
  }
  if ((layout != kSingleStreamLayout && layout != kByteRangesLayout) || url.empty()) return std::nullopt;
  ResumeRecord record{std::string(layout), std::string(url), -1};
  const auto [end, error] = std::from_chars(length.data(), length.data() + length.size(), record.length);
  if (error != std::errc() || end != length.data() + length.size() || record.length <= 0) return std::nullopt;
  return record;
}

bool KeepsPartsAfter(int32_t failure) {
  switch (failure) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP_RETURNED_ERROR:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CurlClient::kLengthRefused:  // the package could not even be sized: nothing was written
      return true;
    default:
      return false;
  }
}

KeptDownload::KeptDownload(std::string narrowTarget) : target_(std::move(narrowTarget)) {}

std::string KeptDownload::RecordPath() const { return target_ + ".resume"; }

std::optional<ResumeRecord> KeptDownload::Read() const {
  // Only a plain record of ours counts: the open does not wait on a pipe put in its place, and a
  // record someone else wrote says nothing about what this user's downloads hold.
  const Utils::UniqueFd file(Utils::Sys::Open(RecordPath().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!file) return std::nullopt;
  struct stat info {};
  if (fstat(file.Get(), &info) != 0 ||
      !Utils::WhyNotOurs(info, Utils::OwnKind::kFile, Utils::OwnAccess::kAnyMode).empty())
    return std::nullopt;
  const std::optional<std::string> text = Utils::ReadTextUpTo(file.Get(), kMaxRecordBytes);
  if (!text) return std::nullopt;
  return ParseResumeRecord(*text);
}

void KeptDownload::StartFresh(const ResumeRecord& wanted, bool resumable) const {
  Discard();
  // A record that can't be written only costs the next run its resume; this download goes on.
  // An address with a line break would not survive the record's format: it is not kept.
  if (resumable && wanted.realUrl.find_first_of("\r\n") == std::string::npos) {
    Utils::WriteFileAtomically(RecordPath(), FormatResumeRecord(wanted));
  }
}

void KeptDownload::Discard() const {
  RemoveRecord();
  for (const char* suffix : kPartSuffixes) remove((target_ + suffix).c_str());
}

void KeptDownload::RemoveRecord() const { remove(RecordPath().c_str()); }
