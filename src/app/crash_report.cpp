#include "app/crash_report.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <memory>

#include "app/crash_record.h"
#include "utils/thread.h"

namespace App {
namespace {

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// How long a thread that faults while another one writes the record waits for it: the write is one
// system call, so this only matters when that thread is stopped in the middle of it.
constexpr long kWaitForRecordMs = 2000;

// Everything the handler touches is a lock-free atomic set up before any fault: it may run while
// the faulting thread holds any lock of the process.
std::atomic<int> recordFd{-1};
// Set by the first fault; the record is written once, for the first.
std::atomic<bool> crashing{false};
std::atomic<bool> recorded{false};

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

int64_t NowMs() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void WriteRecord(int signal) {
  const int fd = recordFd.load();
  if (fd < 0) return;
  CrashRecord record;
  record.signal = signal;
  record.timeMs = NowMs();
  record.processId = getpid();
  record.threadId = syscall(SYS_gettid);
  char text[kCrashRecordBufferBytes];
  const size_t length = FormatCrashRecord(record, text, sizeof text);
  size_t written = 0;
  while (written < length) {
    const ssize_t count = pwrite(fd, text + written, length - written, static_cast<off_t>(written));
    if (count > 0) {
      written += static_cast<size_t>(count);
    } else if (count < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
}

void WaitForRecord() {
  for (long waited = 0; waited < kWaitForRecordMs && !recorded.load(); ++waited) {
    const timespec pause{0, 1000000};
    nanosleep(&pause, nullptr);
  }
}

void EndBySignal(int signal) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, signal);
  pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
  raise(signal);
  // A fault signal that was blocked or ignored by the time it came back still ends the process.
  _exit(128 + signal);
}

// Async-signal-safe calls only: write, clock_gettime, getpid, gettid, nanosleep, sigaction,
// pthread_sigmask, raise and _exit.
void OnCrashSignal(int signal) {
  if (!crashing.exchange(true)) {
    WriteRecord(signal);
    recorded.store(true);
  } else {
    // Another thread faulted first and is writing the record: its signal ends the process once
    // the record is whole, and this thread's would end it too early.
    WaitForRecord();
  }
  EndBySignal(signal);
}

}  // namespace

void InstallCrashHandlers() {
  // The main thread's stack is kept for the life of the process: the handler may run on it at any
  // moment until the process ends.
  [[maybe_unused]] static const Utils::SignalStack* const mainThreadStack =
      std::make_unique<Utils::SignalStack>().release();
  for (int signal : kCrashSignals) {
    struct sigaction action {};
    action.sa_handler = OnCrashSignal;
    // A second fault of another kind inside the handler ends the process by that fault at once.
    sigemptyset(&action.sa_mask);
    for (int other : kCrashSignals) sigaddset(&action.sa_mask, other);
    action.sa_flags = SA_ONSTACK;
    sigaction(signal, &action, nullptr);
  }
}

bool ArmCrashRecord(const std::string& path) {
  // Not emptied before it is known to be ours: a planted link or another user's file is never
  // written. O_NONBLOCK keeps a planted FIFO from holding the start-up.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  if (fd < 0) return false;
  struct stat status {};
  if (fstat(fd, &status) != 0 || !App::WhyNotOurRecord(status).empty() || ftruncate(fd, 0) != 0) {
    close(fd);
    return false;
  }
  const int old = recordFd.exchange(fd);
  if (old >= 0) close(old);
  return true;
}

}  // namespace App
