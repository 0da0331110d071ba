#include "utils/child_process.h"

#include <errno.h>
#include <fcntl.h>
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

// The lowest descriptor a program is started from: shell scripts take 3 to 9 for their own
// redirections, and bash keeps what it saves at 10 and above without closing what is there.
constexpr int kFirstProgramDescriptor = 10;

// Whether the file begins with the "#!" of a script, read without moving its offset.
bool IsScript(int fd) {
  char magic[2];
  ssize_t n;
  do {
    n = pread(fd, magic, sizeof magic, 0);
  } while (n < 0 && errno == EINTR);
  return n == 2 && magic[0] == '#' && magic[1] == '!';
}

// The bytes waiting in a pipe; 0 when that can't be told.
ssize_t BytesWaiting(int fd) {
  int count = 0;
  return fd >= 0 && ioctl(fd, FIONREAD, &count) == 0 && count > 0 ? count : 0;
}

}  // namespace

ChildProcess::~ChildProcess() { CloseAll(); }

void ChildProcess::Launch(std::string_view commandLine, int programFile) {
  if (Pid() >= 0 || CodePointCount(commandLine) > kMaxCommandLine) throw Exception();
  const std::vector<std::string> arguments = SplitCommandLine(commandLine);
  if (arguments.empty() || arguments[0].empty()) throw Exception();
  commandLine_ = commandLine;

  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> environment = ChildEnvironment();

  pid_t pid;
  if (programFile >= 0) {
    pid = ForkAndExecute(programFile, argv.data(), environment.data());
  } else {
    SpawnSetup setup;
    // dup2 clears close-on-exec on the copies, so exactly these three ends reach the child.
    if (posix_spawn_file_actions_adddup2(&setup.actions, input_.ReadEnd(), STDIN_FILENO) != 0 ||
        posix_spawn_file_actions_adddup2(&setup.actions, output_.WriteEnd(), STDOUT_FILENO) != 0 ||
        posix_spawn_file_actions_adddup2(&setup.actions, error_.WriteEnd(), STDERR_FILENO) != 0)
      throw Exception(errno);
    // A process group of its own: a Ctrl-C at the terminal is meant for the installer, which lets a
    // running setup package or uninstaller finish rather than leave a half-installed product; and
    // TerminateGroup reaches what the child starts.
    posix_spawnattr_setpgroup(&setup.attributes, 0);
    SetChildSignals(setup.attributes, POSIX_SPAWN_SETPGROUP);

    // posix_spawnp searches PATH only for a program without '/', and reports a failed exec (missing
    // file, no execute permission) as its result, so a child that never ran is never mistaken for
    // one that exited.
    if (const int error = posix_spawnp(&pid, argv[0], &setup.actions, &setup.attributes, argv.data(),
                                       environment.data());
        error != 0)
      throw Exception(error);
  }
  {
    std::lock_guard lock(stateLock_);
    pid_ = pid;
  }
  endFd_ = OpenEndDescriptor(pid);

  // The parent keeps only its own ends; with the child's write ends closed here, the output pipe
  // reports its end as soon as the child and its descendants are gone.
  output_.CloseWrite();
  error_.CloseWrite();
  input_.CloseRead();
}

// posix_spawn can only start a program by its path, so a program given as a descriptor gets the
// same start by hand: the child does what posix_spawn's child would (standard streams on the
// pipes, a group of its own, signals as a new program expects them) and then fexecve. Between fork
// and exec only async-signal-safe calls are made, as in any child of a threaded process.
//
// A script ("#!" line) is run by its interpreter, which the kernel hands the path /dev/fd/N: the
// descriptor must then survive the exec, or the interpreter finds nothing there. It is the one
// descriptor the script inherits besides its standard streams, opened read-only on the file that
// was checked, so the interpreter reads exactly those bytes, and so does a self-extracting package
// that reads its payload back through "$0". It is moved to a number no shell script takes for its
// own redirections (3 to 9), so a script's `exec 3<...` can't close it under its feet. A compiled
// program needs no such path: its descriptor closes on exec, as every other one of ours does.
pid_t ChildProcess::ForkAndExecute(int programFile, char* const argv[], char* const environment[]) {
  const bool script = IsScript(programFile);
  // The child reports a failed exec through this pipe; an exec that works closes it empty.
  Pipe status;
  // Every signal stays blocked across the fork, so none of the installer's handlers can run in the
  // child before they have been put back to their defaults there.
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  const pid_t pid = fork();
  if (pid == 0) {
    // Handlers are the installer's code: back to the defaults, as the exec would do anyway. Ignored
    // signals stay ignored, as across any exec, except SIGPIPE, which only the installer ignores,
    // and SIGTERM, by which the installer ends a package it was told to stop.
    for (int signal = 1; signal < NSIG; ++signal) {
      struct sigaction action;
      if (sigaction(signal, nullptr, &action) != 0 || action.sa_handler == SIG_DFL) continue;
      if (action.sa_handler == SIG_IGN && signal != SIGPIPE && signal != SIGTERM) continue;
      action.sa_handler = SIG_DFL;
      action.sa_flags = 0;
      sigemptyset(&action.sa_mask);
      sigaction(signal, &action, nullptr);
    }
    // Off the standard descriptors, which the pipes are about to take, and off those a script uses.
    const int program =
        programFile >= kFirstProgramDescriptor ? programFile : fcntl(programFile, F_DUPFD_CLOEXEC, kFirstProgramDescriptor);
    sigset_t none;
    sigemptyset(&none);
    if (program >= 0 && fcntl(program, F_SETFD, script ? 0 : FD_CLOEXEC) == 0 &&
        dup2(input_.ReadEnd(), STDIN_FILENO) >= 0 && dup2(output_.WriteEnd(), STDOUT_FILENO) >= 0 &&
        dup2(error_.WriteEnd(), STDERR_FILENO) >= 0 && setpgid(0, 0) == 0 &&
        sigprocmask(SIG_SETMASK, &none, nullptr) == 0) {
      fexecve(program, argv, environment);
    }
    const int error = errno;
    [[maybe_unused]] const ssize_t written = write(status.WriteEnd(), &error, sizeof error);
    _exit(127);
  }
  const int forkError = errno;
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  status.CloseWrite();
  if (pid < 0) throw Exception(forkError);
  int childError = 0;
  ssize_t n;
  do {
    n = read(status.ReadEnd(), &childError, sizeof childError);
  } while (n < 0 && errno == EINTR);
  if (n != 0) {
    // The exec failed (or its outcome can't be told): the child ends at once. It is reaped here,
    // since this object will never know it.
    int ignored;
    while (waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
    }
    throw Exception(n == static_cast<ssize_t>(sizeof childError) ? childError : EIO);
  }
  return pid;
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
  std::lock_guard lock(stateLock_);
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

void ChildProcess::TerminateGroup() {
  std::lock_guard lock(stateLock_);
  // Until the leader is reaped its number stays reserved, and with it the number of its group.
  if (pid_ > 0 && !reaped_) kill(-pid_, SIGTERM);
}

void ChildProcess::Wait() {
  if (Pid() < 0) return;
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
