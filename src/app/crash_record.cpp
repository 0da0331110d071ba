#include "app/crash_record.h"

#include <charconv>

#include "utils/own_files.h"

namespace App {
namespace {

constexpr std::string_view kHeading = "lumetravox crash record 1";
// The highest signal number Linux has (SIGRTMAX); the fault signals are all far below it.
constexpr int64_t kHighestSignal = 64;

// Appends to a fixed buffer; once something doesn't fit, the whole record is refused. Only plain
// stores, so it may run inside a signal handler.
class RecordWriter {
 public:
  RecordWriter(char* buffer, size_t size) : buffer_(buffer), size_(size) {}

  void Text(std::string_view text) {
    if (failed_ || size_ - used_ < text.size()) {
      failed_ = true;
      return;
    }
    for (char c : text) buffer_[used_++] = c;
  }

  void Number(int64_t value) {
    char digits[24];
    size_t count = 0;
    // Negative numbers never occur in a record; written as 0 they would fail no check either.
    uint64_t rest = value < 0 ? 0 : static_cast<uint64_t>(value);
    do {
      digits[count++] = static_cast<char>('0' + rest % 10);
      rest /= 10;
    } while (rest != 0);
    char ordered[24];
    for (size_t i = 0; i < count; ++i) ordered[i] = digits[count - 1 - i];
    Text(std::string_view(ordered, count));
  }

  void Line(std::string_view key, int64_t value) {
    Text(key);
    Text(" ");
    Number(value);
    Text("\n");
  }

  size_t Length() const { return failed_ ? 0 : used_; }

 private:
  char* buffer_;
  size_t size_;
  size_t used_ = 0;
  bool failed_ = false;
};

// Splits off the next line (without its '\n'); nothing when no whole line is left.
std::optional<std::string_view> NextLine(std::string_view& text) {
  const size_t end = text.find('\n');
  if (end == std::string_view::npos) return std::nullopt;
  const std::string_view line = text.substr(0, end);
  text.remove_prefix(end + 1);
  return line;
}

// "<key> <decimal digits>" with a value from `lowest` up; anything else is nothing.
std::optional<int64_t> ReadValue(std::string_view& text, std::string_view key, int64_t lowest) {
  const std::optional<std::string_view> line = NextLine(text);
  if (!line || line->size() <= key.size() + 1 || line->substr(0, key.size()) != key || (*line)[key.size()] != ' ')
    return std::nullopt;
  const std::string_view digits = line->substr(key.size() + 1);
  if (digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  int64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size() || value < lowest) return std::nullopt;
  return value;
}

}  // namespace

size_t FormatCrashRecord(const CrashRecord& record, char* buffer, size_t size) {
  RecordWriter writer(buffer, size);
  writer.Text(kHeading);
  writer.Text("\n");
  writer.Line("signal", record.signal);
  writer.Line("time", record.timeMs);
  writer.Line("process", record.processId);
  writer.Line("thread", record.threadId);
  return writer.Length();
}

std::optional<CrashRecord> ParseCrashRecord(std::string_view text) {
  const std::optional<std::string_view> heading = NextLine(text);
  if (!heading || *heading != kHeading) return std::nullopt;
  const std::optional<int64_t> signal = ReadValue(text, "signal", 1);
  const std::optional<int64_t> time = ReadValue(text, "time", 0);
  const std::optional<int64_t> process = ReadValue(text, "process", 1);
  const std::optional<int64_t> thread = ReadValue(text, "thread", 1);
  if (!signal || *signal > kHighestSignal || !time || !process || !thread || !text.empty()) return std::nullopt;
  CrashRecord record;
  record.signal = static_cast<int>(*signal);
  record.timeMs = *time;
  record.processId = *process;
  record.threadId = *thread;
  return record;
}

std::string WhyNotOurRecord(const struct stat& info) {
  return Utils::WhyNotOurs(info, Utils::OwnKind::kFile, Utils::OwnAccess::kOnlyWeWrite);
}

}  // namespace App
