#pragma once
// The byte-range bookkeeping of the downloaders, apart from any transfer: how a file is split into
// parts, how much of a received block belongs to a part, and whether a server's answer carries the
// bytes that were asked for.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

inline constexpr int64_t kPartUnitBytes = 10485760;  // one part per 10 MiB
inline constexpr int kMaxParts = 2;

struct PartRange {
  int64_t first;  // offset of the part's first byte in the whole file
  int64_t last;   // offset of its last byte, inclusive
};

// At most two parts of equal size; the last one also takes the remainder.
std::vector<PartRange> SplitIntoParts(int64_t fileLength);

// How many of `offered` bytes may still be written to a part whose next needed byte is `next` and
// whose last byte is `last`: never a byte past the range.
size_t BytesWithinRange(int64_t next, int64_t last, size_t offered);

// A Content-Range header of a 206 answer: "bytes <first>-<last>/<total>", total -1 for "*".
struct ContentRange {
  int64_t first;
  int64_t last;
  int64_t total;
  bool operator==(const ContentRange&) const = default;
};
std::optional<ContentRange> ParseContentRange(std::string_view value);

// Whether an answer with this status and Content-Range value (null when it has none) carries the
// file's bytes from `first` on, and none past `last` (-1: up to the file's end), for a file of
// `fileLength` bytes. A 200 carries the whole file, so it only fits a request from the first byte
// (what lies past `last` the caller drops). A 206 must begin exactly at `first`, end within the
// asked range (it may end early: the rest is asked for again) and, when it states a total, state
// the file's length: bytes placed by any other answer would land at the wrong offset, or belong
// to another version of the file.
bool RangeAnswerFits(long status, const char* contentRange, int64_t first, int64_t last, int64_t fileLength);
