#pragma once
// The crash record: the few facts a crashing installer leaves behind so that the crash can still be
// reported. A process that dies of a fault may hold the allocator's lock or a tracker lock, so
// nothing can be sent from inside the crash handler; the handler only writes this record into a
// file opened at start-up, and the next run reads it and sends the reports.
//
// The record is a short text of fixed form:
//
//   lumetravox crash record 1
//   signal 11
//   time 1712345678901
//   process 4242
//   thread 4247
//
// The writing side runs inside a signal handler: it formats into the caller's buffer without
// allocating, locking or calling anything that might.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace App {

struct CrashRecord {
  int signal = 0;
  int64_t timeMs = 0;  // when the fault happened, in milliseconds since 1970
  int64_t processId = 0;
  int64_t threadId = 0;  // the thread that faulted
};

// Room for the longest record (every number at its widest).
inline constexpr size_t kCrashRecordBufferBytes = 160;

// Formats the record into `buffer` and returns its length, or 0 when it doesn't fit.
// Async-signal-safe.
size_t FormatCrashRecord(const CrashRecord& record, char* buffer, size_t size);

// The record that `text` holds, or nothing when the text is anything but one whole record: a
// record cut short, a damaged or foreign file is not reported.
std::optional<CrashRecord> ParseCrashRecord(std::string_view text);

// Why the file that `info` describes (fstat of a descriptor opened without following links) can't
// be a record of ours, in a few words ("it is not a regular file", "it belongs to another user",
// "other users can write it"), or empty when it can: a regular file of our effective user that only
// we can write. Whatever else stands at the record's path may hold anyone's text: it is neither
// written into nor reported.
std::string WhyNotOurRecord(const struct stat& info);

}  // namespace App
