#include "setup/child_output.h"

#include <exception>

namespace ChildOutput {

std::unique_ptr<Utils::ChildProcess> Launch(const std::string& commandLine) {
  try {
    auto child = std::make_unique<Utils::ChildProcess>();
    child->Launch(commandLine);
    return child;
  } catch (const std::exception&) {
    return nullptr;
  }
}

bool ReadReports(Utils::ChildProcess& child, const std::function<bool(std::string_view)>& interpret) {
  // No pause between reads: a package that prints much would otherwise fill the pipe and stall,
  // and the wait for the next read already sleeps until output or the program's end arrives.
  char buffer[kReadSize];
  ssize_t n;
  while ((n = child.ReadOutputWhileRunning(buffer, sizeof buffer)) > 0)
    if (interpret(std::string_view(buffer, static_cast<size_t>(n)))) return true;
  return false;
}

bool DiedOfSignal(uint32_t exitCode) {
  return exitCode != Utils::ChildProcess::kUnknownExit && (exitCode & Utils::ChildProcess::kKilledBySignal) != 0;
}

}  // namespace ChildOutput
