// Report lines of the setup package and the old uninstaller as the pipe delivers them: reads that
// end anywhere, in a line or in a character. Whatever the output and wherever the reads cut it, the
// runners report exactly what they report for the same output in one piece.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_failure.h"
#include "setup/installer.h"
#include "setup/report_lines.h"
#include "setup/uninstaller.h"

namespace {

struct Status {
  int32_t code;
  uint64_t valueBits;  // compared bit for bit: the same output must give the very same number
  std::string text;
  bool operator==(const Status&) const = default;
};

struct Outcome {
  std::vector<Status> statuses;
  bool settled = false;
  bool operator==(const Outcome&) const = default;
};

// Feeds the output to a new runner in reads of the given sizes (the rest in one read when they run
// out), stopping at the result line as the runners' read loop does.
template <typename Runner, typename... Arguments>
Outcome Feed(std::string_view output, const std::vector<size_t>& readSizes, const Arguments&... arguments) {
  Outcome outcome;
  Runner runner(
      [&outcome](int32_t code, double value, const std::string& text) {
        outcome.statuses.push_back({code, std::bit_cast<uint64_t>(value), text});
      },
      arguments...);
  const auto interpretLine = [&runner](std::string_view line) {
    if (line.find('\n') != std::string_view::npos) PropertyBroken("a line holds a line feed");
    if (line.size() > ReportLines::kMaxLineBytes) PropertyBroken("a line is longer than the limit");
    return runner.InterpretLine(line);
  };
  ReportLines::LineAssembler lines;
  size_t next = 0;
  while (!output.empty() && !outcome.settled) {
    const size_t size = next < readSizes.size() ? readSizes[next++] : output.size();
    outcome.settled = lines.Add(output.substr(0, size), interpretLine);
    output.remove_prefix(std::min(size, output.size()));
  }
  if (!outcome.settled) outcome.settled = lines.Finish(interpretLine);
  return outcome;
}

template <typename Runner, typename... Arguments>
void ExpectTheSameWhereverCut(std::string_view output, const std::vector<size_t>& readSizes,
                              const Arguments&... arguments) {
  if (Feed<Runner>(output, {}, arguments...) != Feed<Runner>(output, readSizes, arguments...))
    PropertyBroken("cutting the output into reads changed what was reported");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  std::minstd_rand cuts(input.ConsumeIntegral<uint32_t>());
  const std::string output = input.ConsumeRemainingBytesAsString();
  // Mostly tiny reads, which cut lines and characters everywhere, and now and then a large one.
  std::vector<size_t> readSizes;
  for (size_t total = 0; total < output.size(); total += readSizes.back())
    readSizes.push_back(cuts() % 4 != 0 ? 1 + cuts() % 8 : 1 + cuts() % 1500);

  ExpectTheSameWhereverCut<CInstaller>(output, readSizes, std::string("\"/nonexistent/package\""),
                                       std::string("/nonexistent"), true, true, false);
  ExpectTheSameWhereverCut<CUnInstaller>(output, readSizes, std::string("/nonexistent/uninst"),
                                         std::string("/nonexistent"));
  return 0;
}
