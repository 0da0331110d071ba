/*
 * Splits a file into byte ranges, clips received blocks to a part's range, and checks a server's
 * range answer. ParseContentRange feeds RangeAnswerFits through small helpers that consume a
 * string_view from its front.
 */
#include "download/part_ranges.h"

#include <algorithm>
#include <cctype>
#include <charconv>

std::vector<PartRange> SplitIntoParts(int64_t fileLength) {
  // Example: 26214400 bytes give 2 parts of 13107200 each. 5000000 bytes give 1 part, since the
  // count is at least 1, and any larger file stays at kMaxParts.
  const int64_t count = std::clamp<int64_t>(fileLength / kPartUnitBytes, 1, kMaxParts);
  const int64_t size = fileLength / count;
  std::vector<PartRange> parts;
  int64_t offset = 0;
  for (int64_t i = 0; i < count; ++i) {
    // The last part takes the remainder of the division: 20971521 bytes give ranges 0-10485759 and
    // 10485760-20971520.
    const int64_t length = i + 1 == count ? fileLength - offset : size;
    parts.push_back({offset, offset + length - 1});
    offset += length;
  }
  return parts;
}

size_t BytesWithinRange(int64_t next, int64_t last, size_t offered) {
  if (next > last) return 0;
  // Example: next 90, last 99 and 4096 offered give 10 bytes.
  return static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(offered), last - next + 1));
}

namespace {

// A whole decimal number of at least one digit at the front of `text`, which it consumes.
bool TakeNumber(std::string_view& text, int64_t& number) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end == text.data() || number < 0) return false;
  text.remove_prefix(static_cast<size_t>(end - text.data()));
  return true;
}

bool TakeChar(std::string_view& text, char c) {
  if (text.empty() || text.front() != c) return false;
  text.remove_prefix(1);
  return true;
}

}  // namespace

std::optional<ContentRange> ParseContentRange(std::string_view value) {
  constexpr std::string_view kUnit = "bytes";
  if (value.size() <= kUnit.size()) return std::nullopt;
  for (size_t i = 0; i < kUnit.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(value[i])) != kUnit[i]) return std::nullopt;
  }
  value.remove_prefix(kUnit.size());
  if (!TakeChar(value, ' ')) return std::nullopt;
  // Any further spaces after the unit are skipped. npos is clamped to the size, so a value of only
  // spaces is emptied.
  value.remove_prefix(std::min(value.find_first_not_of(' '), value.size()));
  ContentRange range{0, 0, -1};
  if (!TakeNumber(value, range.first) || !TakeChar(value, '-') || !TakeNumber(value, range.last) ||
      !TakeChar(value, '/')) {
    return std::nullopt;
  }
  // The total is either "*", which leaves -1, or a number that must end the value.
  if (!(value == "*" || (TakeNumber(value, range.total) && value.empty()))) return std::nullopt;
  if (range.last < range.first || (range.total >= 0 && range.last >= range.total)) return std::nullopt;
  return range;
}

bool RangeAnswerFits(long status, const char* contentRange, int64_t first, int64_t last, int64_t fileLength) {
  if (status == 200) return first == 0;
  if (status != 206 || !contentRange) return false;
  const auto range = ParseContentRange(contentRange);
  if (!range || range->first != first) return false;
  const int64_t lastAllowed = last >= 0 ? last : fileLength - 1;
  return range->last <= lastAllowed && (range->total < 0 || range->total == fileLength);
}
