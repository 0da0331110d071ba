#pragma once
// A child process whose standard input, output and error run through pipes. The runners start the
// setup package and the old uninstaller with it and read their report lines from the output pipe:
//
//   Utils::ChildProcess child;                 // creates the pipes; throws Utils::Exception
//   child.Launch(commandLine);                 // throws Utils::Exception when it can't start
//   uint32_t code;
//   while (child.ExitCode(code) && code == Utils::ChildProcess::kStillRunning) {
//     char buffer[1024];
//     const ssize_t n = child.ReadOutput(buffer, sizeof buffer);  // blocks until data or the end
//     ...
//   }
//   child.Wait();
//   child.CloseAll();
//
// What the child wrote just before it ended can still sit in the pipe when ExitCode stops reading
// 259 (its last report line, for instance); reading on until ReadOutput returns 0 gets all of it.
// A child may leave a process behind that holds the pipe open (a tray helper, a self-deleting
// script); ReadOutputWhileRunning watches the child's own end too, so its reader never waits for
// that process.
// The child gets the parent's working folder and environment, minus the variables that would make
// the dynamic loader load libraries of someone else's choosing into it, and a process group of its
// own, so that TerminateGroup reaches whatever it started too. An object is launched once.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "utils/pipe.h"

namespace Utils {

class ChildProcess {
 public:
  // What ExitCode reports while the child runs (the value Windows programs know as STILL_ACTIVE).
  static constexpr uint32_t kStillRunning = 259;
  // A child ended by a signal reports this bit plus the signal number (SIGKILL gives 0x80000009);
  // a normal exit reports its status, 0 to 255, so the two never meet and neither meets 259.
  static constexpr uint32_t kKilledBySignal = 0x80000000;
  // A child that ended in a way that left no status to read (reaped elsewhere).
  static constexpr uint32_t kUnknownExit = 0xFFFFFFFF;
  // Longest command line, in characters (code points), that Launch accepts.
  static constexpr size_t kMaxCommandLine = 1023;

  // Creates the error, output and input pipes, in that order. Throws Utils::Exception.
  ChildProcess() = default;
  ~ChildProcess();  // CloseAll
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Splits the command line (Utils::SplitCommandLine) and starts the program, searched on PATH when
  // it names no folder. Throws Utils::Exception, with nothing started, when the line is empty or
  // longer than kMaxCommandLine, when the object was launched before, or when the program can't be
  // started (missing, not executable). On success the child's pipe ends are closed here.
  //
  // With `programFile`, an open, read-only descriptor of a compiled program or a script, the child
  // runs exactly the file behind it (fexecve) and the command line's first word only becomes its
  // argv[0]: whatever has been put at that path since the file was opened and checked is never
  // what runs. The descriptor stays the caller's. A compiled program does not inherit it; a
  // script does (its interpreter reads it as /dev/fd/N), and no other child ever does.
  // The exception carries the system's error when the program could not be started.
  void Launch(std::string_view commandLine, int programFile = -1);

  // Reads at most `size` bytes of the child's standard output, waiting until some arrive. Returns
  // the count, 0 once every writer of the pipe has ended, -1 on failure. While it waits it reads and
  // throws away the child's standard error, so a child that writes much there can't stall on it.
  ssize_t ReadOutput(void* buffer, size_t size);

  // Like ReadOutput, but also wakes when the child itself ends. From then on it hands out only what
  // the pipe held at that moment (everything the child wrote), and then returns 0, even while a
  // process the child left behind keeps the pipe open or goes on writing into it. Returns -1 when
  // reading failed; the caller then stops reading and waits for the child.
  ssize_t ReadOutputWhileRunning(void* buffer, size_t size);

  // The child's exit code, or kStillRunning while it runs. False when there is no child.
  bool ExitCode(uint32_t& code);
  bool IsRunning();

  // Sends SIGTERM to the child's process group: the child and every process it started that stayed
  // in its group. May be called from any thread at any time, also while another thread reads or
  // waits; does nothing before the launch and once the child has been reaped, when its number may
  // already belong to someone else. A child that ignores SIGTERM is not forced.
  void TerminateGroup();

  // Waits until the child has ended. Output that still arrives is read and thrown away meanwhile,
  // so a child that keeps writing after its caller stopped reading can't block on a full pipe.
  void Wait();

  // Closes every pipe end still open and reaps the child if it has ended. Never stops the child:
  // one that outlives its object is reaped only when the installer exits, so callers Wait first.
  void CloseAll();

  pid_t Pid() const {
    std::lock_guard lock(stateLock_);
    return pid_;
  }
  int OutputReadEnd() const { return output_.ReadEnd(); }
  const std::string& CommandLine() const { return commandLine_; }

 private:
  // Reads and discards whatever the error pipe holds; closes its read end once it has ended.
  void DiscardErrors();
  // Waits until the output pipe can be read or, when `watchEnd` is set, the child has ended; takes
  // standard error off its pipe meanwhile. False when waiting failed.
  bool AwaitOutput(bool watchEnd, bool& outputReady);
  // Notes how much output the child left in the pipe when it ended, so reading stops after it.
  void NoteEnd();
  // Records the exit status once the child is reaped; the pid may then belong to someone else.
  void Reaped(int status);

  // Starts the program from `programFile` in a forked child; the pid, or an exception.
  pid_t ForkAndExecute(int programFile, char* const argv[], char* const environment[]);

  std::string commandLine_;
  Pipe error_;
  Pipe output_;
  Pipe input_;
  // Guards pid_, reaped_ and exitCode_ against TerminateGroup on another thread: a group is
  // signalled only while its leader is known not to have been reaped.
  mutable std::mutex stateLock_;
  pid_t pid_ = -1;
  // Readable once the child has ended (a pidfd); -1 on kernels without pidfds, where the waits look
  // at the exit code every kEndPollMs instead.
  int endFd_ = -1;
  // What the pipe held when the child's end was noticed and is still to be handed out; -1 before.
  ssize_t leftover_ = -1;
  bool reaped_ = false;
  uint32_t exitCode_ = kStillRunning;
};

}  // namespace Utils
