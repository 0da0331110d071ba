#include "utils/child_process.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "utils/child_environment.h"
#include "utils/command_line.h"
#include "utils/sys_calls.h"
#include "utils/text.h"
#include "utils/utils_exception.h"

namespace Utils {

namespace {

// posix_spawn's settings, released however Launch leaves.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
};

// Without a pidfd, how often the waits look whether the child has ended.
constexpr int kEndPollMs = 50;

// Reads whatever a pipe holds into a scratch buffer. False once the pipe has ended or failed.
bool ReadAndDiscard(int fd) {
  char scratch[16384];
  ssize_t n;
  do {
    n = Sys::Read(fd, scratch, sizeof scratch);
  } while (n < 0 && errno == EINTR);
  return n > 0;
}

// A descriptor that becomes readable when the process ends; -1 when the kernel has none to give.
// Called directly: glibc 2.36 declares pidfd_open without C linkage.
int OpenEndDescriptor(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

// The bytes waiting in a pipe; 0 when that can't be told.
ssize_t BytesWaiting(int fd) {
  int count = 0;
  return fd >= 0 && ioctl(fd, FIONREAD, &count) == 0 && count > 0 ? count : 0;
}

}  // namespace

ChildProcess::~ChildProcess() { CloseAll(); }

void ChildProcess::Launch(std::string_view commandLine) {
  if (pid_ >= 0 || CodePointCount(commandLine) > kMaxCommandLine) throw Exception();
  const std::vector<std::string> arguments = SplitCommandLine(commandLine);
  if (arguments.empty() || arguments[0].empty()) throw Exception();
  commandLine_ = commandLine;

  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> environment = ChildEnvironment();

  SpawnSetup setup;
  // dup2 clears close-on-exec on the copies, so exactly these three ends reach the child.
  if (posix_spawn_file_actions_adddup2(&setup.actions, input_.ReadEnd(), STDIN_FILENO) != 0 ||
      posix_spawn_file_actions_adddup2(&setup.actions, output_.WriteEnd(), STDOUT_FILENO) != 0 ||
      posix_spawn_file_actions_adddup2(&setup.actions, error_.WriteEnd(), STDERR_FILENO) != 0)
    throw Exception();
  // A process group of its own: a Ctrl-C at the terminal is meant for the installer, which lets a
  // running setup package or uninstaller finish rather than leave a half-installed product.
  posix_spawnattr_setpgroup(&setup.attributes, 0);
  SetChildSignals(setup.attributes, POSIX_SPAWN_SETPGROUP);

  // posix_spawnp searches PATH only for a program without '/', and reports a failed exec (missing
  // file, no execute permission) as its result, so a child that never ran is never mistaken for one
  // that exited.
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], &setup.actions, &setup.attributes, argv.data(), environment.data()) != 0)
    throw Exception();
  pid_ = pid;
  endFd_ = OpenEndDescriptor(pid);

  // The parent keeps only its own ends; with the child's write ends closed here, the output pipe
  // reports its end as soon as the child and its descendants are gone.
  output_.CloseWrite();
  error_.CloseWrite();
  input_.CloseRead();
}

ssize_t ChildProcess::ReadOutput(void* buffer, size_t size) {
  for (;;) {
    bool outputReady = false;
    if (!AwaitOutput(false, outputReady)) return -1;
    if (!outputReady) continue;
    const ssize_t n = Sys::Read(output_.ReadEnd(), buffer, size);
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

ssize_t ChildProcess::ReadOutputWhileRunning(void* buffer, size_t size) {
  for (;;) {
    if (leftover_ >= 0) {
      if (leftover_ == 0 || output_.ReadEnd() < 0) return 0;
      const ssize_t n = Sys::Read(output_.ReadEnd(), buffer, std::min(size, static_cast<size_t>(leftover_)));
      if (n < 0 && errno == EINTR) continue;
      leftover_ = n > 0 ? leftover_ - n : 0;
      return n;
    }
    bool outputReady = false;
    if (!AwaitOutput(true, outputReady)) return -1;
    if (outputReady) {
      const ssize_t n = Sys::Read(output_.ReadEnd(), buffer, size);
      if (n < 0 && errno == EINTR) continue;
      return n;
    }
    if (!IsRunning()) NoteEnd();
  }
}

bool ChildProcess::AwaitOutput(bool watchEnd, bool& outputReady) {
  for (;;) {
    if (output_.ReadEnd() < 0) return false;
    pollfd fds[3] = {{output_.ReadEnd(), POLLIN, 0}, {error_.ReadEnd(), POLLIN, 0}, {-1, POLLIN, 0}};
    if (watchEnd) fds[2].fd = endFd_;
    const int timeout = watchEnd && endFd_ < 0 ? kEndPollMs : -1;
    const int ready = Sys::Poll(fds, 3, timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (fds[1].revents != 0) DiscardErrors();
    outputReady = fds[0].revents != 0;
    // The end counts only once the pipe has nothing more to give right now: output first.
    if (outputReady || !watchEnd || fds[2].revents != 0 || endFd_ < 0) return true;
  }
}

void ChildProcess::NoteEnd() { leftover_ = BytesWaiting(output_.ReadEnd()); }

void ChildProcess::DiscardErrors() {
  if (!ReadAndDiscard(error_.ReadEnd())) error_.CloseRead();
}

bool ChildProcess::ExitCode(uint32_t& code) {
  if (pid_ < 0) return false;
  if (!reaped_) {
    int status = 0;
    const pid_t result = waitpid(pid_, &status, WNOHANG);
    if (result == pid_) {
      Reaped(status);
    } else if (result < 0 && errno == ECHILD) {
      // Someone reaped it for us (SIGCHLD set to be ignored): it has ended, its code is lost.
      reaped_ = true;
      exitCode_ = kUnknownExit;
    }
  }
  code = exitCode_;
  return true;
}

bool ChildProcess::IsRunning() {
  uint32_t code;
  return ExitCode(code) && code == kStillRunning;
}

void ChildProcess::Wait() {
  if (pid_ < 0) return;
  bool outputOpen = true;
  while (IsRunning()) {
    pollfd fds[3] = {
        {endFd_, POLLIN, 0}, {outputOpen ? output_.ReadEnd() : -1, POLLIN, 0}, {error_.ReadEnd(), POLLIN, 0}};
    if (Sys::Poll(fds, 3, endFd_ >= 0 ? -1 : kEndPollMs) < 0) continue;  // EINTR: look again
    if (fds[1].revents != 0) outputOpen = ReadAndDiscard(output_.ReadEnd());
    if (fds[2].revents != 0) DiscardErrors();
  }
}

void ChildProcess::CloseAll() {
  error_.CloseRead();
  error_.CloseWrite();
  output_.CloseRead();
  output_.CloseWrite();
  input_.CloseRead();
  input_.CloseWrite();
  if (endFd_ >= 0) close(endFd_);
  endFd_ = -1;
  uint32_t ignored;
  ExitCode(ignored);  // reaps a child that has ended, so it doesn't linger as a zombie
}

void ChildProcess::Reaped(int status) {
  reaped_ = true;
  if (WIFEXITED(status))
    exitCode_ = static_cast<uint32_t>(WEXITSTATUS(status));
  else if (WIFSIGNALED(status))
    exitCode_ = kKilledBySignal | static_cast<uint32_t>(WTERMSIG(status));
  else
    exitCode_ = kUnknownExit;
}

}  // namespace Utils
