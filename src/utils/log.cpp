#include "utils/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "utils/own_files.h"
#include "utils/sys_calls.h"

namespace Utils {

namespace {

constexpr const char kHeaderFormat[] = "<P%05d><T%05d><%04d-%02d-%02d %02d:%02d:%02d.%03d>(%s)<%04d>: ";

int PrintHeader(char* out, size_t room, const LogStamp& s, const char* tag, int line) {
  const LocalTime& t = s.time;
  return std::snprintf(out, room, kHeaderFormat, s.pid, s.tid, t.year, t.month, t.day, t.hour, t.minute, t.second,
                       t.millisecond, tag, line);
}

// The log file's descriptor, -1 while there is none. Once set, the number never changes: a later
// OpenLogFile puts the new file behind the same number, so a thread that has just read it never
// writes into a descriptor that was closed and handed to something else.
std::atomic<int> logFile{-1};

// One write(2) for the whole line; retried only when a signal interrupted it before anything
// was written, so a line is never emitted in pieces.
void WriteLine(int fd, const std::string& line) {
  ssize_t written;
  do {
    written = write(fd, line.data(), line.size());
  } while (written < 0 && errno == EINTR);
}

void EmitLine(const std::string& line) {
  if (line.empty()) return;
  WriteLine(STDERR_FILENO, line);
  if (const int file = logFile.load(std::memory_order_acquire); file >= 0) WriteLine(file, line);
}

// Why an opened log file can't take the lines, or empty when it can (and then blocks again).
// The installer often runs as root with a path in a folder others can write to (/tmp, a shared
// log folder): a file someone else made there would have us append to a file of their choosing.
std::string PrepareForLines(int fd) {
  struct stat info;
  if (fstat(fd, &info) != 0) return std::strerror(errno);
  if (std::string why = WhyNotOurs(info, OwnKind::kFile, OwnAccess::kAnyMode); !why.empty()) return why;
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) return std::strerror(errno);
  return {};
}

// Opening must not hang on a FIFO nobody reads, so it doesn't block; the lines written later
// should wait for a slow reader rather than be lost, so blocking comes back on afterwards. A link
// planted at the path is never followed.
int OpenForAppending(const std::string& path, std::string& problem) {
  const int fd =
      Sys::Open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW, 0600);
  if (fd < 0) {
    problem = OpenProblem(errno);
    return -1;
  }
  problem = PrepareForLines(fd);
  if (problem.empty()) return fd;
  Sys::Close(fd);
  return -1;
}

}  // namespace

LogStamp LogStamp::Now() {
  const LocalTime time = ReadLocalTime();
  return {static_cast<int>(getpid()), static_cast<int>(syscall(SYS_gettid)), time};
}

// Measures first, then formats into one buffer of exactly the right size.
std::string ComposeLogLineV(const LogStamp& stamp, const char* tag, int line, const char* format, va_list args) {
  va_list measure;
  va_copy(measure, args);
  const int header = PrintHeader(nullptr, 0, stamp, tag, line);
  const int message = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (header < 0 || message < 0) return {};
  std::string out;
  try {
    out.resize(static_cast<size_t>(header) + static_cast<size_t>(message));
  } catch (...) {
    return {};
  }
  PrintHeader(out.data(), static_cast<size_t>(header) + 1, stamp, tag, line);
  std::vsnprintf(out.data() + header, static_cast<size_t>(message) + 1, format, args);
  return out;
}

std::string ComposeLogLine(const LogStamp& stamp, const char* tag, int line, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string out = ComposeLogLineV(stamp, tag, line, format, args);
  va_end(args);
  return out;
}

std::string ComposeLogText(const LogStamp& stamp, const char* tag, int line, std::string_view text) {
  const int header = PrintHeader(nullptr, 0, stamp, tag, line);
  if (header < 0) return {};
  std::string out;
  try {
    out.resize(static_cast<size_t>(header) + text.size() + 2);
  } catch (...) {
    return {};
  }
  PrintHeader(out.data(), static_cast<size_t>(header) + 1, stamp, tag, line);
  text.copy(out.data() + header, text.size());
  out[out.size() - 2] = '\r';
  out[out.size() - 1] = '\n';
  return out;
}

bool OpenLogFile(const std::string& path, std::string* problem) {
  std::string why = "no path";
  const int fd = path.empty() ? -1 : OpenForAppending(path, why);
  if (fd < 0) {
    if (problem) *problem = why;
    return false;
  }
  int current = -1;
  if (logFile.compare_exchange_strong(current, fd, std::memory_order_acq_rel)) return true;
  const bool replaced = dup3(fd, current, O_CLOEXEC) >= 0;
  if (!replaced && problem) *problem = std::strerror(errno);
  Sys::Close(fd);
  return replaced;
}

void LogWrite(const char* tag, int line, const char* format, ...) {
  const LogStamp stamp = LogStamp::Now();
  va_list args;
  va_start(args, format);
  const std::string text = ComposeLogLineV(stamp, tag, line, format, args);
  va_end(args);
  EmitLine(text);
}

void LogWriteText(const char* tag, int line, std::string_view text) {
  EmitLine(ComposeLogText(LogStamp::Now(), tag, line, text));
}

}  // namespace Utils
