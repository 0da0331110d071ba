#pragma once
// One run of a program as a maker's shell or an administrator's script starts it: its own working
// folder and environment, text on its standard input, and its standard output and error in files
// the test reads afterwards (the installer unattended, the publish tool, nginx).
#include <sys/types.h>

#include <string>
#include <vector>

namespace testsupport {

struct RunOptions {
  std::string folder{};                    // working folder; empty: the test's own
  std::vector<std::string> environment{};  // "NAME=value" entries set over the test's environment
  std::string input{};                     // standard input (then end of file)
  // Standard output is a pipe nobody reads any more (a script's "| head -1" that has what it
  // wanted): a program that goes on writing there gets EPIPE or SIGPIPE.
  bool closedOutput = false;
};

class ProgramRun {
 public:
  // Starts args[0] (looked up on PATH when it has no slash); it ends with 127 when it can't run.
  explicit ProgramRun(const std::vector<std::string>& args, const RunOptions& options = {});
  ~ProgramRun();  // kills and reaps a program still running
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;

  pid_t Pid() const { return pid_; }
  // Waits for the end: the exit code (128 + signal when killed), or kRunning after the time.
  int Finish(int seconds = 60);
  // SIGTERM, and SIGKILL when that has not ended it within the time; waits for the end.
  void Stop(int seconds = 5);
  std::string Out() const;
  std::string Err() const;
  // The last line of standard output.
  std::string LastLine() const;
  // Both streams, for failure messages.
  std::string Both() const { return "stdout:\n" + Out() + "stderr:\n" + Err(); }

  static constexpr int kRunning = -1;

 private:
  pid_t pid_ = -1;
  int code_ = kRunning;
  std::string outPath_;
  std::string errPath_;
};

}  // namespace testsupport
