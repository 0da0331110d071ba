#pragma once
// What the benchmarks read about their own process.
#include <sys/resource.h>
#include <time.h>

namespace uibench {

// CPU time of the whole process (every thread), in milliseconds: on a shared, busy machine the
// wall clock also counts other programs' turns, this doesn't.
inline double ProcessCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

// The most resident memory the process has held so far.
inline double PeakMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024.0;
}

}  // namespace uibench
