#include "setup/child_output.h"

#include <exception>
#include <string_view>
#include <utility>

namespace ChildOutput {

bool ReadReports(Utils::ChildProcess& child, const ReportLines::LineAssembler::LineHandler& interpretLine) {
  // No pause between reads: a package that prints much would otherwise fill the pipe and stall,
  // and the wait for the next read already sleeps until output or the program's end arrives.
  ReportLines::LineAssembler lines;
  char buffer[kReadSize];
  ssize_t n;
  while ((n = child.ReadOutputWhileRunning(buffer, sizeof buffer)) > 0)
    if (lines.Add(std::string_view(buffer, static_cast<size_t>(n)), interpretLine)) return true;
  // Only a program that has ended has said its last line.
  return n == 0 && lines.Finish(interpretLine);
}

bool DiedOfSignal(uint32_t exitCode) {
  return exitCode != Utils::ChildProcess::kUnknownExit && (exitCode & Utils::ChildProcess::kKilledBySignal) != 0;
}

void StoppableProgram::BeginRun() {
  std::lock_guard lock(lock_);
  terminated_ = false;
}

Utils::ChildProcess* StoppableProgram::Launch(const std::string& commandLine, Utils::UniqueFd programFile) {
  // The launch holds the lock, so a Terminate either comes first and prevents it, or finds the
  // program started and stops it; it can't fall between the two.
  std::lock_guard lock(lock_);
  launchProblem_.clear();
  if (terminated_) return nullptr;
  try {
    auto child = std::make_unique<Utils::ChildProcess>();
    child->Launch(commandLine, programFile.Get());
    child_ = std::move(child);
  } catch (const std::exception& failure) {
    launchProblem_ = failure.what();
    return nullptr;
  }
  return child_.get();
}

uint32_t StoppableProgram::Finish() {
  uint32_t exitCode = Utils::ChildProcess::kUnknownExit;
  if (!child_) return exitCode;
  // Not under the lock: a Terminate must still reach the program while it is waited for.
  child_->Wait();
  child_->ExitCode(exitCode);
  std::unique_ptr<Utils::ChildProcess> ended;
  {
    std::lock_guard lock(lock_);
    ended = std::move(child_);
  }
  ended->CloseAll();
  return exitCode;
}

void StoppableProgram::Terminate() {
  std::lock_guard lock(lock_);
  terminated_ = true;
  if (child_) child_->TerminateGroup();
}

}  // namespace ChildOutput
