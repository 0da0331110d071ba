/*
 * Helpers for the report-line protocol, used in a fixed order. LineAssembler gathers pipe reads
 * into whole lines capped at kMaxLineBytes, and each finished line is then passed through
 * DecodeLine to get UTF-8 text. Split breaks that text at line feeds, and Line matches a key with
 * Is before any value is read.
 */
#include "setup/report_lines.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "utils/text.h"

namespace ReportLines {

namespace {

std::string_view SkipBlanks(std::string_view text) {
  while (!text.empty() && Utils::IsBlank(text.front())) text.remove_prefix(1);
  return text;
}

}  // namespace

bool LineAssembler::Add(std::string_view bytes, const LineHandler& interpretLine) {
  while (!bytes.empty()) {
    const size_t feed = bytes.find('\n');
    const std::string_view piece = bytes.substr(0, feed);
    if (!cut_) {
      // room never goes below zero, because pending_ stops growing at kMaxLineBytes. For example,
      // 8000 bytes pending and a 500-byte piece append 192 bytes and set cut_, so the rest of that
      // line is dropped until its line feed.
      const size_t room = kMaxLineBytes - pending_.size();
      pending_.append(piece.substr(0, room));
      cut_ = piece.size() > room;
    }
    // Without a line feed the piece stays pending for the next read.
    if (feed == std::string_view::npos) return false;
    bytes.remove_prefix(feed + 1);
    if (HandOn(interpretLine)) return true;
  }
  return false;
}

// An empty pending line, left by output that ended with a line feed, is not handed on.
bool LineAssembler::Finish(const LineHandler& interpretLine) { return !pending_.empty() && HandOn(interpretLine); }

bool LineAssembler::HandOn(const LineHandler& interpretLine) {
  const bool settled = interpretLine(pending_);
  pending_.clear();
  cut_ = false;
  return settled;
}

std::string DecodeLine(std::string_view bytes, unsigned codePage) {
  const size_t nul = bytes.find('\0');
  // Only a line that filled kMaxLineBytes and had no zero byte can end inside a character, so only
  // such a line is retried below.
  const bool mayBeCut = nul == std::string_view::npos && bytes.size() >= kMaxLineBytes;
  bytes = bytes.substr(0, nul);
  std::string text = Utils::ToWide(bytes, codePage);
  // No character of the code pages packages write in (UTF-8, GBK, GB18030) is longer than four
  // bytes, so at most three bytes of a cut one are left at the end.
  for (size_t drop = 1; text.empty() && mayBeCut && drop <= 3; ++drop)
    text = Utils::ToWide(bytes.substr(0, bytes.size() - drop), codePage);
  return text;
}

std::vector<std::string_view> Split(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t at = 0;
  for (size_t feed; (feed = text.find('\n', at)) != std::string_view::npos; at = feed + 1)
    lines.push_back(text.substr(at, feed - at));
  if (at < text.size()) lines.push_back(text.substr(at));
  return lines;
}

int32_t WholeNumber(std::string_view text) {
  text = SkipBlanks(text);
  if (text.starts_with('+')) text.remove_prefix(1);
  int64_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // The 64-bit value is cut to 32 bits, so "4294967297" gives 1; a number beyond 64 bits fails and
  // gives 0.
  return error == std::errc() ? static_cast<int32_t>(static_cast<uint32_t>(number)) : 0;
}

bool Line::Is(std::string_view key) {
  if (!text_.starts_with(key)) return false;
  // Only a match sets keyLength_, so in an if-else chain the values are read after the key that
  // matched.
  keyLength_ = key.size();
  return true;
}

std::string Line::Text() const { return Utils::CutToCodePoints(Value(), kMaxTextValue); }

std::string Line::Trimmed() const { return Utils::Trim(Text()); }

double Line::Number() const {
  std::string_view text = SkipBlanks(Value());
  if (text.starts_with('+')) text.remove_prefix(1);
  double number = 0.0;
  // from_chars, unlike strtod, does not follow the process locale, which the installer changes.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  return error == std::errc() && std::isfinite(number) ? number : 0.0;
}

// For example, "1.5" gives 1.0 and "-0.2" gives 0.0.
double Line::Progress() const { return std::clamp(Number(), 0.0, 1.0); }

int32_t Line::Whole() const { return WholeNumber(Value()); }

}  // namespace ReportLines
