#pragma once
// What the two runners share about the program they run: starting it, and reading its report
// output one read at a time.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "utils/child_process.h"

namespace ChildOutput {

// The most bytes taken from the output pipe at a time.
constexpr size_t kReadSize = 1024;

// Creates the pipes and starts the program hidden behind them; nullptr when either fails (among
// other reasons, for a command line over the launcher's limit).
std::unique_ptr<Utils::ChildProcess> Launch(const std::string& commandLine);

// Hands each read of the program's output, at most kReadSize bytes, to `interpret` as it arrives,
// until `interpret` returns true (a result line: the run's outcome is known and nothing after it
// counts) or the program has ended and its last output has been handed over. Returns whether a
// result line was seen. A process the program left behind holding the pipe does not keep this
// waiting, and neither does a read that fails. The caller then waits for the program's end, which
// takes whatever it still writes off the pipe.
bool ReadReports(Utils::ChildProcess& child, const std::function<bool(std::string_view chunk)>& interpret);

// True when the exit code says the program was ended by a signal rather than exiting.
bool DiedOfSignal(uint32_t exitCode);

}  // namespace ChildOutput
