#include "download/part_ranges.h"

#include <gtest/gtest.h>

namespace {

TEST(PartRangesTest, SplitsIntoAtMostTwoPartsAndGivesTheRemainderToTheLast) {
  struct Case {
    int64_t length;
    std::vector<std::pair<int64_t, int64_t>> parts;
  };
  const int64_t mib = 1048576;
  const Case cases[] = {
      {256, {{0, 255}}},
      {15 * mib, {{0, 15728639}}},
      {20 * mib - 1, {{0, 20 * mib - 2}}},
      {25 * mib, {{0, 13107199}, {13107200, 26214399}}},
      {25 * mib + 1, {{0, 13107199}, {13107200, 26214400}}},
      // Packages of 2 GiB and more: offsets past 32 bits stay exact.
      {3 * 1024 * mib + 1, {{0, 1610612735}, {1610612736, 3221225472}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    std::vector<std::pair<int64_t, int64_t>> parts;
    for (const PartRange& range : SplitIntoParts(c.length)) parts.emplace_back(range.first, range.last);
    EXPECT_EQ(parts, c.parts);
  }
}

TEST(PartRangesTest, NeverLetsABlockPastTheEndOfARange) {
  struct Case {
    int64_t next;
    int64_t last;
    size_t offered;
    size_t taken;
  };
  const Case cases[] = {
      {0, 99, 99, 99},   // ends one byte before the part's end...
      {99, 99, 1, 1},    // ...and the last byte completes it
      {90, 99, 20, 10},  // reaches beyond the end: only the part's bytes
      {100, 99, 5, 0},   // the part is complete
      {3000000000, 3000000009, 16, 10},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BytesWithinRange(c.next, c.last, c.offered), c.taken) << c.next << " " << c.offered;
  }
}

TEST(PartRangesTest, ReadsAContentRangeAndRefusesAnythingElse) {
  struct Case {
    const char* value;
    std::optional<ContentRange> range;
  };
  const Case cases[] = {
      {"bytes 0-99/100", ContentRange{0, 99, 100}},
      {"bytes 10485762-20971524/20971525", ContentRange{10485762, 20971524, 20971525}},
      {"BYTES  5-5/*", ContentRange{5, 5, -1}},
      {"bytes 3000000000-3000000009/3000000010", ContentRange{3000000000, 3000000009, 3000000010}},
      {"bytes */100", std::nullopt},      // the answer to an unsatisfiable range
      {"bytes 9-5/100", std::nullopt},    // ends before it begins
      {"bytes 0-100/100", std::nullopt},  // past the stated total
      {"bytes -1-5/100", std::nullopt},
      {"bytes 0-5/100 ", std::nullopt},
      {"bytes 0-5/", std::nullopt},
      {"bytes0-5/100", std::nullopt},
      {"items 0-5/100", std::nullopt},
      {"bytes 0-99999999999999999999/100", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseContentRange(c.value), c.range) << c.value;
}

// An answer whose bytes would land anywhere but where they belong is refused before a byte of it
// is written.
TEST(PartRangesTest, TakesOnlyAnAnswerThatBeginsWhereTheRequestAsked) {
  struct Case {
    long status;
    const char* contentRange;
    int64_t first;
    int64_t last;
    bool fits;
  };
  constexpr int64_t kLength = 1000;
  const Case cases[] = {
      {200, nullptr, 0, -1, true},     // the whole file, asked from its start
      {200, nullptr, 0, 499, true},    // ...or its first range: the rest is dropped
      {200, nullptr, 300, -1, false},  // a resume answered with the whole file
      {206, "bytes 300-999/1000", 300, -1, true},
      {206, "bytes 300-899/1000", 300, -1, true},  // ends early: the rest is asked for again
      {206, "bytes 300-999/*", 300, -1, true},
      {206, "bytes 400-999/1000", 300, -1, false},   // begins later than asked
      {206, "bytes 200-999/1000", 300, -1, false},   // begins earlier
      {206, "bytes 300-999/2000", 300, -1, false},   // of another file
      {206, "bytes 500-999/1000", 500, 799, false},  // reaches past the asked range
      {206, "bytes 500-799/1000", 500, 799, true},
      {206, nullptr, 300, -1, false},
      {206, "bytes */1000", 300, -1, false},
      {416, "bytes */1000", 300, -1, false},
      {204, nullptr, 0, -1, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RangeAnswerFits(c.status, c.contentRange, c.first, c.last, kLength), c.fits)
        << c.status << " " << (c.contentRange ? c.contentRange : "(none)") << " for " << c.first << "-" << c.last;
  }
}

}  // namespace
