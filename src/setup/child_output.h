#pragma once
// What the two runners share about the program they run: starting it, stopping it from another
// thread, and reading its report lines.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "setup/report_lines.h"
#include "utils/child_process.h"
#include "utils/unique_fd.h"

namespace ChildOutput {

// The most bytes taken from the output pipe at a time.
constexpr size_t kReadSize = 1024;

// Hands each whole line of the program's output to `interpretLine` (see ReportLines::LineAssembler),
// until it returns true (a result line: the run's outcome is known and nothing after it counts)
// or the program has ended and its last line, finished or not, has been handed over. Returns
// whether a result line was seen. A process the program left behind holding the pipe does not keep
// this waiting. A read that fails ends the reading; the line it may have cut short is dropped. The
// caller then waits for the program's end, which takes whatever it still writes off the pipe.
bool ReadReports(Utils::ChildProcess& child, const ReportLines::LineAssembler::LineHandler& interpretLine);

// True when the exit code says the program was ended by a signal rather than exiting.
bool DiedOfSignal(uint32_t exitCode);

// The program of a runner's run. The runner's worker launches it, reads it and waits for it; any
// other thread may Terminate the run at any moment, before, during or after the launch:
//
//   program.BeginRun();                                     // in Start, before the worker runs
//   Utils::ChildProcess* child = program.Launch(line, {});  // on the worker; nullptr: not started
//   ChildOutput::ReadReports(*child, ...);
//   const uint32_t exitCode = program.Finish();             // waits for the end, closes the pipes
//
//   program.Terminate();                                    // from any thread
class StoppableProgram {
 public:
  StoppableProgram() = default;
  StoppableProgram(const StoppableProgram&) = delete;
  StoppableProgram& operator=(const StoppableProgram&) = delete;

  // A new run begins: a Terminate from now on is meant for the program this run starts.
  void BeginRun();

  // Creates the pipes and starts the program of the command line, from `programFile` when that is
  // open (see Utils::ChildProcess::Launch; it is closed here either way). nullptr when that fails,
  // and when the run was terminated before its program started: then it never starts.
  Utils::ChildProcess* Launch(const std::string& commandLine, Utils::UniqueFd programFile);
  // After a Launch that failed: the system's text for why ("Exec format error"); empty when the
  // run was terminated first or the failure was no system call's.
  const std::string& LaunchProblem() const { return launchProblem_; }

  // Waits for the launched program to end, taking whatever it still writes off the pipe, closes it
  // and returns its exit code.
  uint32_t Finish();

  // Ends the run's program with SIGTERM to its process group, so that whatever it started there
  // ends with it; a program not started yet is not started at all. Harmless when no program runs.
  void Terminate();

 private:
  std::mutex lock_;
  // Written under lock_, only by the worker; the worker alone also reads it without the lock.
  std::unique_ptr<Utils::ChildProcess> child_;
  bool terminated_ = false;
  // Written and read only by the worker.
  std::string launchProblem_;
};

}  // namespace ChildOutput
